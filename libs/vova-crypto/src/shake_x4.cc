/*
 * Runs four SHAKE128 instances at once. Each input is padded into a single rate block and loaded
 * as little-endian lanes into one column of the four-way state. Each permutation then yields one
 * output block per instance.
 */
#include "shake_x4.h"

#include <algorithm>
#include <cstdlib>

#include "keccak4x.h"
#include "little_endian.h"
#include "vova/crypto/keccak.h"
#include "vova/crypto/secure.h"

namespace vova {

void shake128_x4(const std::array<const uint8_t*, 4>& inputs, size_t input_size,
                 const std::array<uint8_t*, 4>& outputs, size_t blocks) {
  constexpr size_t kRate = Shake128::kRate;
  constexpr uint8_t kDomain = 0x1f;
  if (input_size >= kRate) std::abort();
  KeccakLanesX4 state = {};
  uint8_t block[kRate];
  for (size_t w = 0; w < 4; ++w) {
    std::fill(std::copy_n(inputs[w], input_size, block), block + kRate, 0);
    // When input_size is kRate - 1, the domain byte and the final 0x80 land in the same byte,
    // giving 0x9F.
    block[input_size] ^= kDomain;
    block[kRate - 1] ^= 0x80;
    for (size_t i = 0; i < kRate / 8; ++i) state[i][w] = load_le64(block + 8 * i);
  }
  // The first permutation also completes absorption; blocks of zero permutes nothing and writes
  // nothing.
  for (size_t n = 0; n < blocks; ++n) {
    keccak_f1600_x4(state);
    for (size_t w = 0; w < 4; ++w) {
      for (size_t i = 0; i < kRate / 8; ++i) store_le64(outputs[w] + n * kRate + 8 * i, state[i][w]);
    }
  }
  // The inputs may be secret; the state and the padded copies hold them.
  secure_wipe(state, sizeof(state));
  secure_wipe(block, sizeof(block));
}

}  // namespace vova
