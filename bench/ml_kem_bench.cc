// ML-KEM-768 and ML-KEM-1024: KeyGen_internal, Encaps_internal (key check included) and
// Decaps with the expanded dk, plus decapsulation from the seeds (keygen + decaps, the way
// the system runs it). For comparison, a portable C implementation (gcc -O3 -march=native)
// takes 41/44/57 us for 768 keygen/encaps/decaps and 63/63/79 us for 1024.
#include <benchmark/benchmark.h>

#include <vector>

#include "pq/ml_kem.h"

namespace {

using vova::pq::MlKemLevel;

// Holds fixed seeds d and z, message m and buffers sized for the level; the constructor runs
// keygen and then encapsulation once, so ek, dk and ct already match before any timed loop.
struct Fixture {
  explicit Fixture(MlKemLevel level)
      : d(32, 0x11), z(32, 0x22), m(32, 0x33),
        ek(vova::pq::ml_kem_encapsulation_key_size(level)),
        dk(vova::pq::ml_kem_decapsulation_key_size(level)),
        ct(vova::pq::ml_kem_ciphertext_size(level)), ss(32) {
    // Aborting here keeps every benchmark from timing calls on keys or a ciphertext that were
    // never produced.
    if (!vova::pq::ml_kem_keygen(level, d, z, ek, dk) ||
        !vova::pq::ml_kem_encapsulate(level, ek, m, ct, ss)) {
      std::abort();
    }
  }
  std::vector<uint8_t> d, z, m, ek, dk, ct, ss;
};

MlKemLevel level_of(const benchmark::State& state) {
  // Any argument other than 768 selects k1024; the registrations pass only 768 and 1024.
  return state.range(0) == 768 ? MlKemLevel::k768 : MlKemLevel::k1024;
}

void BM_MlKemKeyGen(benchmark::State& state) {
  const MlKemLevel level = level_of(state);
  Fixture f(level);
  for (auto _ : state) {
    // Changing the first seed byte gives each call a different input; the byte wraps after 256
    // iterations. Keygen overwrites f.ek and f.dk, which this benchmark never reads again.
    f.d[0]++;
    benchmark::DoNotOptimize(vova::pq::ml_kem_keygen(level, f.d, f.z, f.ek, f.dk));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MlKemKeyGen)->Arg(768)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_MlKemEncaps(benchmark::State& state) {
  const MlKemLevel level = level_of(state);
  Fixture f(level);
  for (auto _ : state) {
    // Only m changes, so each call produces a new ct and ss under the same ek.
    f.m[0]++;
    benchmark::DoNotOptimize(vova::pq::ml_kem_encapsulate(level, f.ek, f.m, f.ct, f.ss));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MlKemEncaps)->Arg(768)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_MlKemDecaps(benchmark::State& state) {
  const MlKemLevel level = level_of(state);
  Fixture f(level);
  for (auto _ : state) {
    // The same dk and ct are decapsulated every time; only ss is overwritten.
    benchmark::DoNotOptimize(vova::pq::ml_kem_decapsulate(level, f.dk, f.ct, f.ss));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MlKemDecaps)->Arg(768)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_MlKemDecapsFromSeed(benchmark::State& state) {
  const MlKemLevel level = level_of(state);
  Fixture f(level);
  for (auto _ : state) {
    // The key pair is derived from d and z inside each call, so this time covers keygen as well as
    // decapsulation.
    benchmark::DoNotOptimize(vova::pq::ml_kem_decapsulate_from_seed(level, f.d, f.z, f.ct, f.ss));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MlKemDecapsFromSeed)->Arg(768)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
