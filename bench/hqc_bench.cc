/*
 * Times HQC key generation, encapsulation, decapsulation and the ring multiplication. Keys makes
 * its key pair from a seed of 0x42 bytes, so every run encapsulates and decapsulates against the
 * same key pair.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "pq/hqc.h"
#include "pq/hqc_poly.h"
#include "vova/crypto/random.h"

namespace {

using namespace vova::pq;

struct Keys {
  std::vector<uint8_t> pk = std::vector<uint8_t>(kHqcPublicKeySize);
  std::vector<uint8_t> sk = std::vector<uint8_t>(kHqcSecretKeySize);
  Keys() {
    const std::vector<uint8_t> seed(kHqcSeedSize, 0x42);
    if (!hqc_keygen(seed, pk, sk)) std::abort();
  }
};

void BM_HqcKeygen(benchmark::State& state) {
  std::vector<uint8_t> seed(kHqcSeedSize, 0x42), pk(kHqcPublicKeySize), sk(kHqcSecretKeySize);
  for (auto _ : state) {
    // Bumping the first seed byte gives successive calls different seeds; as a byte it wraps after
    // 256 iterations.
    seed[0]++;
    benchmark::DoNotOptimize(hqc_keygen(seed, pk, sk));
  }
}
BENCHMARK(BM_HqcKeygen)->Unit(benchmark::kMicrosecond);

void BM_HqcEncapsulate(benchmark::State& state) {
  Keys keys;
  vova::SystemRng rng;
  std::vector<uint8_t> ct(kHqcCiphertextSize), ss(kHqcSharedSecretSize);
  for (auto _ : state) benchmark::DoNotOptimize(hqc_encapsulate(keys.pk, rng, ct, ss));
}
BENCHMARK(BM_HqcEncapsulate)->Unit(benchmark::kMicrosecond);

void BM_HqcDecapsulate(benchmark::State& state) {
  Keys keys;
  vova::SystemRng rng;
  std::vector<uint8_t> ct(kHqcCiphertextSize), ss(kHqcSharedSecretSize);
  // One ciphertext is made before timing and decapsulated again in every iteration.
  if (!hqc_encapsulate(keys.pk, rng, ct, ss)) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(hqc_decapsulate(keys.sk, ct, ss));
}
BENCHMARK(BM_HqcDecapsulate)->Unit(benchmark::kMicrosecond);

// The ring multiplication on each engine; Pclmul only where the processor has it.
void BM_HqcPolyMul(benchmark::State& state) {
  using namespace vova::pq::hqc;
  const auto engine = static_cast<MulEngine>(state.range(0));
  // A Pclmul run is skipped unless poly_mul_engine() reports Pclmul as the engine in use.
  if (engine == MulEngine::Pclmul && poly_mul_engine() != MulEngine::Pclmul) {
    state.SkipWithError("no PCLMULQDQ");
    return;
  }
  Poly a, b, out;
  for (size_t i = 0; i < kWords; ++i) {
    a[i] = i * 0x9e3779b97f4a7c15;
    // For i = 0, a[0] is 0 and b[0] is ~0 * 3, which wraps to 0xFFFFFFFFFFFFFFFD.
    b[i] = ~a[i] * 3;
  }
  // Only the bits kTopMask keeps can be set in the last word of each operand.
  a[kWords - 1] &= kTopMask;
  b[kWords - 1] &= kTopMask;
  for (auto _ : state) {
    poly_mul(out, a, b, engine);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_HqcPolyMul)
    ->Arg(static_cast<int>(vova::pq::hqc::MulEngine::Portable))
    ->Arg(static_cast<int>(vova::pq::hqc::MulEngine::Pclmul))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
