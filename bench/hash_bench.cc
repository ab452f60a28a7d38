/*
 * Times SHA-384 at 1 KiB and 64 KiB, reported as bytes per second, and one key derivation from a
 * 32-byte secret and a 48-byte context under a fixed label.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "vova/crypto/hash.h"

namespace {

void BM_Sha384(benchmark::State& state) {
  std::vector<uint8_t> in(static_cast<size_t>(state.range(0)), 0x5a);
  for (auto _ : state) benchmark::DoNotOptimize(vova::sha384(in));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha384)->Arg(1024)->Arg(64 * 1024);

void BM_DeriveKey(benchmark::State& state) {
  std::vector<uint8_t> ikm(32, 0x5a), context(48, 0x11);
  for (auto _ : state) {
    auto key = vova::derive_key(ikm, "vova/v1/envelope/payload-key", context);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_DeriveKey);

}  // namespace
