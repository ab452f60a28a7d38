#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>

#include "argon2_engine.h"
#include "argon2_internal.h"
#include "argon2_work_area.h"
#include "vova/crypto/argon2.h"

namespace {

using Clock = std::chrono::steady_clock;

const uint8_t kSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const char kPassphrase[] = "correct horse battery staple";
constexpr vova::Argon2Params kParams = vova::kDefaultArgon2Params;  // 64 MiB, t = 3, p = 1

const vova::detail::Argon2Input kInput{vova::as_bytes(kPassphrase),
                                       std::span<const uint8_t, 16>(kSalt)};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The unlock cost at the key store's parameters, in one run, with the work area prepared
// (mapped, advised, faulted in) ahead as the unlock flow does it:
//   compute_ms  hashing alone in memory already present,
//   full_ms     the whole derivation: hashing, then wiping the area,
//   ratio       full_ms / compute_ms,
//   prepare_ms  mapping and faulting in the area beforehand,
//   first_ratio (prepare_ms + full_ms) / compute_ms, when nothing was prepared ahead.
void BM_Argon2id_FullVsComputeOnly(benchmark::State& state) {
  const size_t blocks = vova::detail::argon2_block_count(kParams);
  double prepare_ms = 0, compute_ms = 0, full_ms = 0;
  for (auto _ : state) {
    vova::detail::Argon2WorkArea area;
    auto start = Clock::now();
    if (!area.reserve(blocks)) state.SkipWithError("no memory");
    prepare_ms += ms_since(start);

    start = Clock::now();
    auto key = vova::detail::argon2id_compute(kInput, kParams, area.blocks(blocks));
    compute_ms += ms_since(start);
    benchmark::DoNotOptimize(key);

    start = Clock::now();
    auto full = vova::detail::argon2id_in(area, kInput.passphrase, kInput.salt, kParams);
    const double elapsed = ms_since(start);
    full_ms += elapsed;
    state.SetIterationTime(elapsed / 1000);
    if (!key || !full || !std::ranges::equal(key->span(), full->span())) {
      state.SkipWithError("derivations differ");
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["prepare_ms"] = prepare_ms / n;
  state.counters["compute_ms"] = compute_ms / n;
  state.counters["full_ms"] = full_ms / n;
  state.counters["ratio"] = full_ms / compute_ms;
  state.counters["first_ratio"] = (prepare_ms + full_ms) / compute_ms;
}
BENCHMARK(BM_Argon2id_FullVsComputeOnly)
    ->Name("BM_Argon2id_64MiB_t3_p1_full_vs_compute")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The public call; after its first iteration the process's area is already present.
void BM_Argon2id_Derive(benchmark::State& state) {
  for (auto _ : state) {
    auto key = vova::argon2id_derive(kInput.passphrase, kInput.salt, kParams);
    if (!key) state.SkipWithError("derive failed");
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_Argon2id_Derive)->Name("BM_Argon2id_64MiB_t3_p1")->Unit(benchmark::kMillisecond);

// For comparison: libsodium, which maps fresh memory on every call.
void BM_Argon2id_Libsodium(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("libsodium");
  uint8_t out[32];
  for (auto _ : state) {
    if (crypto_pwhash_argon2id(out, sizeof out, kPassphrase, sizeof kPassphrase - 1, kSalt,
                               kParams.t, size_t{kParams.m_kib} * 1024,
                               crypto_pwhash_argon2id_ALG_ARGON2ID13) != 0) {
      state.SkipWithError("libsodium failed");
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Argon2id_Libsodium)
    ->Name("BM_Argon2id_64MiB_t3_p1_libsodium")
    ->Unit(benchmark::kMillisecond);

}  // namespace
