#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pq/ml_dsa.h"
#include "pq/ml_dsa_sample.h"
#include "stage_timer.h"

namespace {

using vova::pq::MlDsaLevel;
using vova::pq::MlDsaSampling;
using vova_bench::Stage;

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

// Key generation, signing and verification with the expansions hashing one way (as before
// the four-way form) and four ways, interleaved in each iteration. Counters: microseconds
// of each (_one, _four; wall time) and the ratios four / one in wall and CPU time.
void BM_MlDsaFourWayVsOneWay(benchmark::State& state) {
  const MlDsaLevel level = level_of(state);
  std::vector<uint8_t> pk(vova::pq::ml_dsa_public_key_size(level));
  std::vector<uint8_t> sig(vova::pq::ml_dsa_signature_size(level));
  (void)vova::pq::ml_dsa_public_key(level, kSeed, pk);
  (void)vova::pq::ml_dsa_sign(level, kSeed, kContext, kMessage, sig);
  std::vector<uint8_t> out_pk(pk.size()), out_sig(sig.size());
  std::vector<uint8_t> message = kMessage;
  Stage stages[3][2];  // keygen, sign, verify; one way, four ways
  uint8_t counter = 0;
  for (auto _ : state) {
    message[0] = counter++;
    for (int way = 0; way < 2; ++way) {
      vova::pq::ScopedMlDsaSampling sampling(way == 0 ? MlDsaSampling::kOneWay
                                                      : MlDsaSampling::kFourWay);
      stages[0][way].time([&] { (void)vova::pq::ml_dsa_public_key(level, kSeed, out_pk); });
      stages[1][way].time(
          [&] { (void)vova::pq::ml_dsa_sign(level, kSeed, kContext, message, out_sig); });
      stages[2][way].time([&] {
        benchmark::DoNotOptimize(vova::pq::ml_dsa_verify(level, pk, kContext, kMessage, sig));
      });
    }
  }
  const double n = static_cast<double>(state.iterations());
  const char* names[3] = {"keygen", "sign", "verify"};
  for (int op = 0; op < 3; ++op) {
    const std::string name = names[op];
    state.counters[name + "_us_one"] = 1e3 * stages[op][0].wall_ms / n;
    state.counters[name + "_us_four"] = 1e3 * stages[op][1].wall_ms / n;
    state.counters[name + "_ratio"] = stages[op][1].wall_ms / stages[op][0].wall_ms;
    state.counters[name + "_ratio_cpu"] = stages[op][1].cpu_ms / stages[op][0].cpu_ms;
  }
}

BENCHMARK(BM_MlDsaKeyGen)->Apply(levels);
BENCHMARK(BM_MlDsaSign)->Apply(levels);
BENCHMARK(BM_MlDsaVerify)->Apply(levels);
BENCHMARK(BM_MlDsaFourWayVsOneWay)->Apply(levels)->UseRealTime();

}  // namespace
