#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "pq/frodo_kem.h"
#include "vova/crypto/random.h"

namespace {

using namespace vova::pq;

struct Fixture {
  std::vector<uint8_t> pk = std::vector<uint8_t>(kFrodoPublicKeySize);
  std::vector<uint8_t> sk = std::vector<uint8_t>(kFrodoSecretKeySize);
  std::vector<uint8_t> ct = std::vector<uint8_t>(kFrodoCiphertextSize);
  std::vector<uint8_t> ss = std::vector<uint8_t>(kFrodoSharedSecretSize);
  vova::SystemRng rng;

  Fixture() {
    if (!frodo_keygen(rng, pk, sk) || !frodo_encapsulate(pk, rng, ct, ss)) std::abort();
  }
};

// Key generation as the system runs it: from a 32-byte seed through SeedRng.
void BM_FrodoKeygen(benchmark::State& state) {
  Fixture f;
  const std::array<uint8_t, 32> seed = {1};
  for (auto _ : state) {
    vova::SeedRng rng(vova::kFrodoKeygenDomain, seed);
    if (!frodo_keygen(rng, f.pk, f.sk)) state.SkipWithError("keygen failed");
    benchmark::DoNotOptimize(f.pk.data());
  }
}
BENCHMARK(BM_FrodoKeygen)->Unit(benchmark::kMillisecond);

void BM_FrodoEncapsulate(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    if (!frodo_encapsulate(f.pk, f.rng, f.ct, f.ss)) state.SkipWithError("encapsulate failed");
    benchmark::DoNotOptimize(f.ct.data());
  }
}
BENCHMARK(BM_FrodoEncapsulate)->Unit(benchmark::kMillisecond);

void BM_FrodoDecapsulate(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    if (!frodo_decapsulate(f.sk, f.ct, f.ss)) state.SkipWithError("decapsulate failed");
    benchmark::DoNotOptimize(f.ss.data());
  }
}
BENCHMARK(BM_FrodoDecapsulate)->Unit(benchmark::kMillisecond);

}  // namespace
