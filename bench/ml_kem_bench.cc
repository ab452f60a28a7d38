// ML-KEM-768 and ML-KEM-1024: KeyGen_internal, Encaps_internal (key check included) and
// Decaps with the expanded dk, plus decapsulation from the seeds (keygen + decaps, the way
// the system runs it), on each build of the polynomial kernels the processor runs.
// Arguments: the parameter set, then the build (0 portable, 1 AVX2, 2 AVX-512).
// Target on this machine kind, in µs: at most 1.3 times the public AVX2 reference, which
// measured 768 keygen/encaps/decaps 9.2/9.3/10.4 and 1024 11.7/12.2/13.9.
#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "pq/ml_kem.h"
#include "pq/ml_kem_kernels.h"

namespace {

using vova::pq::MlKemLevel;
using vova::pq::ml_kem_internal::MlKemBuild;
using vova::pq::ml_kem_internal::ScopedMlKemKernels;

struct Fixture {
  explicit Fixture(MlKemLevel level)
      : d(32, 0x11), z(32, 0x22), m(32, 0x33),
        ek(vova::pq::ml_kem_encapsulation_key_size(level)),
        dk(vova::pq::ml_kem_decapsulation_key_size(level)),
        ct(vova::pq::ml_kem_ciphertext_size(level)), ss(32) {
    if (!vova::pq::ml_kem_keygen(level, d, z, ek, dk) ||
        !vova::pq::ml_kem_encapsulate(level, ek, m, ct, ss)) {
      std::abort();
    }
  }
  std::vector<uint8_t> d, z, m, ek, dk, ct, ss;
};

MlKemLevel level_of(const benchmark::State& state) {
  return state.range(0) == 768 ? MlKemLevel::k768 : MlKemLevel::k1024;
}

// Pins the build named by the second argument, or marks the run skipped.
std::optional<ScopedMlKemKernels> pin_build(benchmark::State& state) {
  const auto* kernels =
      vova::pq::ml_kem_internal::ml_kem_build(static_cast<MlKemBuild>(state.range(1)));
  if (kernels == nullptr) {
    state.SkipWithError("build not available on this processor");
    return std::nullopt;
  }
  state.SetLabel(kernels->name);
  return std::optional<ScopedMlKemKernels>(std::in_place, *kernels);
}

void BM_MlKemKeyGen(benchmark::State& state) {
  const auto pinned = pin_build(state);
  if (!pinned) return;
  const MlKemLevel level = level_of(state);
  Fixture f(level);
  for (auto _ : state) {
    f.d[0]++;
    benchmark::DoNotOptimize(vova::pq::ml_kem_keygen(level, f.d, f.z, f.ek, f.dk));
    benchmark::ClobberMemory();
  }
}

void BM_MlKemEncaps(benchmark::State& state) {
  const auto pinned = pin_build(state);
  if (!pinned) return;
  const MlKemLevel level = level_of(state);
  Fixture f(level);
  for (auto _ : state) {
    f.m[0]++;
    benchmark::DoNotOptimize(vova::pq::ml_kem_encapsulate(level, f.ek, f.m, f.ct, f.ss));
    benchmark::ClobberMemory();
  }
}

void BM_MlKemDecaps(benchmark::State& state) {
  const auto pinned = pin_build(state);
  if (!pinned) return;
  const MlKemLevel level = level_of(state);
  Fixture f(level);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vova::pq::ml_kem_decapsulate(level, f.dk, f.ct, f.ss));
    benchmark::ClobberMemory();
  }
}

void BM_MlKemDecapsFromSeed(benchmark::State& state) {
  const auto pinned = pin_build(state);
  if (!pinned) return;
  const MlKemLevel level = level_of(state);
  Fixture f(level);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vova::pq::ml_kem_decapsulate_from_seed(level, f.d, f.z, f.ct, f.ss));
    benchmark::ClobberMemory();
  }
}

void builds(benchmark::internal::Benchmark* b) {
  b->ArgsProduct({{768, 1024}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_MlKemKeyGen)->Apply(builds);
BENCHMARK(BM_MlKemEncaps)->Apply(builds);
BENCHMARK(BM_MlKemDecaps)->Apply(builds);
BENCHMARK(BM_MlKemDecapsFromSeed)->Apply(builds);

}  // namespace
