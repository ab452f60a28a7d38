// Four Keccak-f[1600] permutations at once, for callers with many independent short
// hashes (the hash trees of SLH-DSA). With AVX2 the four states sit in the four 64-bit
// slots of 25 vector registers and cost little more than one scalar permutation; without
// it the four are permuted one after another.
#pragma once

#include <cstdint>

namespace vova {

// lanes[i][w] is lane i (standard order, as in keccak_f1600) of instance w.
using KeccakLanesX4 = uint64_t[25][4];

// Picks the AVX2 permutation when the processor has it, once, on first use.
void keccak_f1600_x4(KeccakLanesX4 lanes);

// Both implementations, so that tests can hold each to the scalar permutation.
void keccak_f1600_x4_portable(KeccakLanesX4 lanes);
bool keccak_x4_avx2_available();
void keccak_f1600_x4_avx2(KeccakLanesX4 lanes);  // only when available

}  // namespace vova
