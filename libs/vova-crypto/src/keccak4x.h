// Four Keccak-f[1600] permutations at once, for callers with many independent short
// hashes: the hash trees of SLH-DSA and, through shake_x4.h, the matrix rows of FrodoKEM.
// One round function is compiled for the baseline processor and, on x86-64, for AVX2 and
// for AVX-512VL; the best build the processor runs is chosen once, on first use. With AVX2
// the four states sit in the four 64-bit slots of 25 vector registers and cost little more
// than one scalar permutation; AVX-512VL adds lane rotation, three-input logic and enough
// registers to hold all 25 lanes.
#pragma once

#include <cstdint>

namespace vova {

// lanes[i][w] is lane i (standard order, as in keccak_f1600) of instance w.
using KeccakLanesX4 = uint64_t[25][4];

void keccak_f1600_x4(KeccakLanesX4 lanes);

// Each build on its own, so that tests and benchmarks can reach every one the processor
// runs. A build the processor or compiler lacks falls back to the portable one.
enum class KeccakX4Build { kPortable, kAvx2, kAvx512 };
inline constexpr KeccakX4Build kKeccakX4Builds[] = {KeccakX4Build::kPortable,
                                                    KeccakX4Build::kAvx2, KeccakX4Build::kAvx512};
bool keccak_x4_build_available(KeccakX4Build build);
void keccak_f1600_x4_with(KeccakX4Build build, KeccakLanesX4 lanes);

}  // namespace vova
