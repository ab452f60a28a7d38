#include "shake_x4.h"

#include <gtest/gtest.h>

#include <vector>

#include "vova/crypto/keccak.h"

namespace vova {
namespace {

// Must match four separate one-way SHAKE128 runs, for inputs from empty to one byte short
// of a block and for one and several output blocks. The permutation builds themselves are
// held to the scalar one in keccak4x_test.cc.
TEST(ShakeX4, MatchesOneWayShake128) {
  for (size_t input_size : {0, 1, 18, 135, 167}) {
    for (size_t blocks : {1, 16}) {
      std::vector<uint8_t> in[4], out[4];
      std::array<const uint8_t*, 4> in_ptrs;
      std::array<uint8_t*, 4> out_ptrs;
      for (size_t w = 0; w < 4; ++w) {
        for (size_t i = 0; i < input_size; ++i) in[w].push_back(static_cast<uint8_t>(w * 59 + i));
        out[w].resize(blocks * Shake128::kRate);
        in_ptrs[w] = in[w].data();
        out_ptrs[w] = out[w].data();
      }
      shake128_x4(in_ptrs, input_size, out_ptrs, blocks);
      for (size_t w = 0; w < 4; ++w) {
        std::vector<uint8_t> expected(out[w].size());
        shake128(in[w], expected);
        EXPECT_EQ(out[w], expected) << "input " << input_size << ", blocks " << blocks
                                    << ", instance " << w;
      }
    }
  }
}

}  // namespace
}  // namespace vova
