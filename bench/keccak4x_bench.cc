#include <benchmark/benchmark.h>

#include "keccak4x.h"

namespace {

void BM_KeccakF1600X4(benchmark::State& state) {
  vova::KeccakLanesX4 lanes = {};
  for (auto _ : state) {
    vova::keccak_f1600_x4(lanes);
    benchmark::DoNotOptimize(lanes);
  }
}
BENCHMARK(BM_KeccakF1600X4);

void BM_KeccakF1600X4Portable(benchmark::State& state) {
  vova::KeccakLanesX4 lanes = {};
  for (auto _ : state) {
    vova::keccak_f1600_x4_portable(lanes);
    benchmark::DoNotOptimize(lanes);
  }
}
BENCHMARK(BM_KeccakF1600X4Portable);

}  // namespace
