/*
 * Measures sealing and opening throughput at 1 KiB, 64 KiB and 1 MiB of constant plaintext under a
 * fixed key and associated data; the bytes counted are plaintext bytes only.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "vova/crypto/aead.h"

namespace {

const uint8_t kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8};
const uint8_t kAd[16] = {9};

void BM_AeadSeal(benchmark::State& state) {
  std::vector<uint8_t> plaintext(static_cast<size_t>(state.range(0)), 0x5a);
  for (auto _ : state) {
    auto sealed = vova::aead_seal(kKey, kAd, plaintext);
    if (!sealed) state.SkipWithError("seal failed");
    benchmark::DoNotOptimize(sealed);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AeadSeal)->Arg(1024)->Arg(64 * 1024)->Arg(1024 * 1024);

void BM_AeadOpen(benchmark::State& state) {
  std::vector<uint8_t> plaintext(static_cast<size_t>(state.range(0)), 0x5a);
  // Sealed once, outside the loop, so only aead_open is timed; the dereference assumes this seal
  // succeeds.
  const vova::Bytes sealed = *vova::aead_seal(kKey, kAd, plaintext);
  for (auto _ : state) {
    auto opened = vova::aead_open(kKey, kAd, sealed);
    if (!opened) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(opened);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AeadOpen)->Arg(1024)->Arg(64 * 1024)->Arg(1024 * 1024);

}  // namespace
