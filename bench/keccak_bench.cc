/*
 * Times SHAKE256 with a 64-byte output at 1 KiB, 64 KiB and 1 MiB of input, and the single
 * Keccak-f[1600] permutation both as dispatched and in each build the processor supports.
 */
#include <benchmark/benchmark.h>

#include <iterator>
#include <vector>

#include "keccak_builds.h"
#include "vova/crypto/keccak.h"

namespace {

void BM_Shake256(benchmark::State& state) {
  std::vector<uint8_t> in(static_cast<size_t>(state.range(0)), 0x5a);
  uint8_t out[64];
  for (auto _ : state) {
    vova::shake256(in, out);
    benchmark::DoNotOptimize(out);
  }
  // Throughput counts input bytes only; the 64 output bytes are not included.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Shake256)->Arg(1024)->Arg(64 * 1024)->Arg(1024 * 1024);

void BM_KeccakF1600(benchmark::State& state) {
  uint64_t s[25] = {};
  for (auto _ : state) {
    vova::keccak_f1600(s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_KeccakF1600);

// Argument: the build (0 baseline, 1 BMI1/BMI2).
void BM_KeccakF1600Build(benchmark::State& state) {
  const auto build = static_cast<vova::KeccakBuild>(state.range(0));
  // Builds the processor lacks are skipped; the range covers every entry of kKeccakBuilds.
  if (!vova::keccak_build_available(build)) {
    state.SkipWithError("build not available on this processor");
    return;
  }
  uint64_t s[25] = {};
  for (auto _ : state) {
    vova::keccak_f1600_with(build, s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_KeccakF1600Build)->DenseRange(0, std::size(vova::kKeccakBuilds) - 1);

}  // namespace
