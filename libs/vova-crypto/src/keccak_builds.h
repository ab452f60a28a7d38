// The builds of the scalar Keccak-f[1600] on their own, so that tests and benchmarks can
// reach every one the processor runs; keccak_f1600() uses the best of them. A build the
// processor or compiler lacks falls back to the baseline one.
#pragma once

#include <cstdint>

namespace vova {

enum class KeccakBuild { kBaseline, kBmi2 };
inline constexpr KeccakBuild kKeccakBuilds[] = {KeccakBuild::kBaseline, KeccakBuild::kBmi2};
bool keccak_build_available(KeccakBuild build);
void keccak_f1600_with(KeccakBuild build, uint64_t state[25]);

}  // namespace vova
