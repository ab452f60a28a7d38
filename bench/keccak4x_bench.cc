/*
 * Times the four-way Keccak-f[1600] permutation in each build the processor supports and through
 * the dispatching entry point, so the dispatcher's choice can be set beside each build.
 */
#include <benchmark/benchmark.h>

#include <iterator>

#include "keccak4x.h"

namespace {

// Argument: the build (0 portable, 1 AVX2, 2 AVX-512VL).
void BM_KeccakF1600X4(benchmark::State& state) {
  const auto build = static_cast<vova::KeccakX4Build>(state.range(0));
  if (!vova::keccak_x4_build_available(build)) {
    state.SkipWithError("build not available on this processor");
    return;
  }
  vova::KeccakLanesX4 lanes = {};
  for (auto _ : state) {
    // The lanes are permuted in place, so each iteration starts from the previous one's output.
    vova::keccak_f1600_x4_with(build, lanes);
    benchmark::DoNotOptimize(lanes);
  }
}
BENCHMARK(BM_KeccakF1600X4)->DenseRange(0, std::size(vova::kKeccakX4Builds) - 1);

void BM_KeccakF1600X4Dispatch(benchmark::State& state) {
  vova::KeccakLanesX4 lanes = {};
  for (auto _ : state) {
    vova::keccak_f1600_x4(lanes);
    benchmark::DoNotOptimize(lanes);
  }
}
BENCHMARK(BM_KeccakF1600X4Dispatch);

}  // namespace
