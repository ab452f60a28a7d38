// Four SHAKE128 instances run side by side on the four-way permutation, for many short
// hashes of one length such as the rows of FrodoKEM's matrix A.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vova {

// outputs[i] receives blocks * Shake128::kRate bytes of SHAKE128(inputs[i][0 .. input_size)).
// input_size must be below the rate, so that each input is absorbed in one block.
void shake128_x4(const std::array<const uint8_t*, 4>& inputs, size_t input_size,
                 const std::array<uint8_t*, 4>& outputs, size_t blocks);

}  // namespace vova
