#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>

#include "argon2_engine.h"
#include "argon2_internal.h"
#include "argon2_work_area.h"
#include "stage_timer.h"
#include "vova/crypto/argon2.h"

namespace {

using vova_bench::Stage;

const uint8_t kSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const char kPassphrase[] = "correct horse battery staple";
constexpr vova::Argon2Params kParams = vova::kDefaultArgon2Params;  // 64 MiB, t = 3, p = 1

const vova::detail::Argon2Input kInput{vova::as_bytes(kPassphrase),
                                       std::span<const uint8_t, 16>(kSalt)};

// The unlock cost at the key store's parameters, in one run, with the work area prepared
// (mapped, advised, faulted in) ahead as the unlock flow does it:
//   compute    hashing alone in memory already present,
//   full       the whole derivation: hashing, then wiping the area (ratio: full / compute),
//   prepare    mapping and faulting in the area beforehand (first_ratio: (prepare + full) /
//              compute, the cost when nothing was prepared ahead).
// Each in wall milliseconds and in CPU milliseconds (_cpu).
void BM_Argon2id_FullVsComputeOnly(benchmark::State& state) {
  const size_t blocks = vova::detail::argon2_block_count(kParams);
  Stage prepare, compute, full;
  for (auto _ : state) {
    vova::detail::Argon2WorkArea area;
    prepare.time([&] {
      if (!area.reserve(blocks)) state.SkipWithError("no memory");
    });
    vova::CryptoResult<vova::Argon2Key> computed, derived;
    compute.time([&] { computed = vova::detail::argon2id_compute(kInput, kParams,
                                                                 area.blocks(blocks)); });
    state.SetIterationTime(full.time([&] {
      derived = vova::detail::argon2id_in(area, kInput.passphrase, kInput.salt, kParams);
    }) / 1000);
    if (!computed || !derived || !std::ranges::equal(computed->span(), derived->span())) {
      state.SkipWithError("derivations differ");
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["prepare_ms"] = prepare.wall_ms / n;
  state.counters["compute_ms"] = compute.wall_ms / n;
  state.counters["full_ms"] = full.wall_ms / n;
  state.counters["ratio"] = full.wall_ms / compute.wall_ms;
  state.counters["first_ratio"] = (prepare.wall_ms + full.wall_ms) / compute.wall_ms;
  state.counters["prepare_cpu_ms"] = prepare.cpu_ms / n;
  state.counters["compute_cpu_ms"] = compute.cpu_ms / n;
  state.counters["full_cpu_ms"] = full.cpu_ms / n;
  state.counters["ratio_cpu"] = full.cpu_ms / compute.cpu_ms;
  state.counters["first_ratio_cpu"] = (prepare.cpu_ms + full.cpu_ms) / compute.cpu_ms;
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
