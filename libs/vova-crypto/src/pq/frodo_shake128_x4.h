// Four SHAKE128 instances run side by side, for the rows of FrodoKEM's matrix A: four
// short inputs of one length in, whole output blocks out. The permutation works on four
// lanes at once; on x86 processors the build for the best of AVX-512VL and AVX2 that the
// processor has is chosen at run time, elsewhere the same code runs on whatever vectors the
// target has.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vova/crypto/keccak.h"

namespace vova::pq::frodo {

// outputs[i] receives blocks * 168 bytes of SHAKE128(inputs[i][0 .. input_size)).
// input_size must be below the rate (168).
void shake128_x4(const std::array<const uint8_t*, 4>& inputs, size_t input_size,
                 const std::array<uint8_t*, 4>& outputs, size_t blocks);

// The same with the build chosen by the caller, so tests and benchmarks can reach each one
// the processor runs. A build the processor or compiler lacks falls back to the portable one.
enum class KeccakX4Build { kPortable, kAvx2, kAvx512 };
bool keccak_x4_build_available(KeccakX4Build build);
void shake128_x4_with(KeccakX4Build build, const std::array<const uint8_t*, 4>& inputs,
                      size_t input_size, const std::array<uint8_t*, 4>& outputs, size_t blocks);

}  // namespace vova::pq::frodo
