// Four SHAKE128 instances run side by side, for the rows of FrodoKEM's matrix A: four
// short inputs of one length in, whole output blocks out. The permutation works on four
// lanes at once; on x86 processors with AVX2 a build of it for those instructions is chosen
// at run time, elsewhere the same code runs on whatever vectors the target has.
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

// The same with the build chosen by the caller, so tests can check each one that the
// processor runs. avx2 is ignored where the processor or compiler lacks it.
enum class KeccakX4Build { kPortable, kAvx2 };
bool keccak_x4_build_available(KeccakX4Build build);
void shake128_x4_with(KeccakX4Build build, const std::array<const uint8_t*, 4>& inputs,
                      size_t input_size, const std::array<uint8_t*, 4>& outputs, size_t blocks);

}  // namespace vova::pq::frodo
