#include <benchmark/benchmark.h>

#include <vector>

#include "pq/ml_dsa.h"

namespace {

using vova::pq::MlDsaLevel;

const std::vector<uint8_t> kSeed(vova::pq::kMlDsaSeedSize, 0x42);
const std::vector<uint8_t> kContext = {'v', 'o', 'v', 'a'};
const std::vector<uint8_t> kMessage(64, 0x6d);

MlDsaLevel level_of(const benchmark::State& state) { return static_cast<MlDsaLevel>(state.range(0)); }

void BM_MlDsaKeyGen(benchmark::State& state) {
  const MlDsaLevel level = level_of(state);
  std::vector<uint8_t> pk(vova::pq::ml_dsa_public_key_size(level));
  for (auto _ : state) {
    (void)vova::pq::ml_dsa_public_key(level, kSeed, pk);
    benchmark::DoNotOptimize(pk.data());
  }
}

// Signing re-derives the key from the seed each time, as the product does; the figure
// therefore includes a key generation.
void BM_MlDsaSign(benchmark::State& state) {
  const MlDsaLevel level = level_of(state);
  std::vector<uint8_t> sig(vova::pq::ml_dsa_signature_size(level));
  uint8_t counter = 0;
  std::vector<uint8_t> message = kMessage;
  for (auto _ : state) {
    message[0] = counter++;  // vary the message: the rejection loop's length varies with it
    (void)vova::pq::ml_dsa_sign(level, kSeed, kContext, message, sig);
    benchmark::DoNotOptimize(sig.data());
  }
}

void BM_MlDsaVerify(benchmark::State& state) {
  const MlDsaLevel level = level_of(state);
  std::vector<uint8_t> pk(vova::pq::ml_dsa_public_key_size(level));
  std::vector<uint8_t> sig(vova::pq::ml_dsa_signature_size(level));
  (void)vova::pq::ml_dsa_public_key(level, kSeed, pk);
  (void)vova::pq::ml_dsa_sign(level, kSeed, kContext, kMessage, sig);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vova::pq::ml_dsa_verify(level, pk, kContext, kMessage, sig));
  }
}

void levels(benchmark::internal::Benchmark* b) {
  b->ArgName("level")->Arg(static_cast<int>(MlDsaLevel::k65))->Arg(static_cast<int>(MlDsaLevel::k87));
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_MlDsaKeyGen)->Apply(levels);
BENCHMARK(BM_MlDsaSign)->Apply(levels);
BENCHMARK(BM_MlDsaVerify)->Apply(levels);

}  // namespace
