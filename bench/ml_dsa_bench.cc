// ML-DSA-65 and ML-DSA-87 key generation, signing from the seed and verification, on each
// build of the polynomial kernels the processor runs; then the four-way expansions against
// the one-way ones. Arguments: the level, then the build (0 portable, 1 AVX2, 2 AVX-512).
// Target on this machine kind, in µs: key generation and verification at most 1.2 times the
// public AVX2 reference, which measured 41 / 42 (65) and 64 / 66 (87); signing from the
// seed at most its key generation plus signing, 145 (65) and 180 (87).
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "pq/ml_dsa.h"
#include "pq/ml_dsa_kernels.h"
#include "pq/ml_dsa_sample.h"
#include "stage_timer.h"

namespace {

using vova::pq::MlDsaBuild;
using vova::pq::MlDsaLevel;
using vova::pq::MlDsaSampling;
using vova_bench::Stage;

const std::vector<uint8_t> kSeed(vova::pq::kMlDsaSeedSize, 0x42);
const std::vector<uint8_t> kContext = {'v', 'o', 'v', 'a'};
const std::vector<uint8_t> kMessage(64, 0x6d);

MlDsaLevel level_of(const benchmark::State& state) { return static_cast<MlDsaLevel>(state.range(0)); }

// Pins the build named by the second argument, or marks the run skipped.
std::optional<vova::pq::ScopedMlDsaKernels> pin_build(benchmark::State& state) {
  const auto* kernels = vova::pq::ml_dsa_build(static_cast<MlDsaBuild>(state.range(1)));
  if (kernels == nullptr) {
    state.SkipWithError("build not available on this processor");
    return std::nullopt;
  }
  state.SetLabel(kernels->name);
  return std::optional<vova::pq::ScopedMlDsaKernels>(std::in_place, *kernels);
}

void BM_MlDsaKeyGen(benchmark::State& state) {
  const auto pinned = pin_build(state);
  if (!pinned) return;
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
  const auto pinned = pin_build(state);
  if (!pinned) return;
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
  const auto pinned = pin_build(state);
  if (!pinned) return;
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

void builds(benchmark::internal::Benchmark* b) {
  b->ArgNames({"level", "build"});
  b->ArgsProduct({{static_cast<int>(MlDsaLevel::k65), static_cast<int>(MlDsaLevel::k87)},
                  {0, 1, 2}});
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

BENCHMARK(BM_MlDsaKeyGen)->Apply(builds);
BENCHMARK(BM_MlDsaSign)->Apply(builds);
BENCHMARK(BM_MlDsaVerify)->Apply(builds);
BENCHMARK(BM_MlDsaFourWayVsOneWay)->Apply(levels)->UseRealTime();

}  // namespace
