#include "pq/frodo_shake128_x4.h"

#include <gtest/gtest.h>

#include <vector>

namespace vova::pq::frodo {
namespace {

// Each build the processor can run must match four separate one-way SHAKE128 runs, for
// inputs from empty to one byte short of a block and for one and several output blocks.
TEST(FrodoShake128X4, EveryBuildMatchesOneWayShake128) {
  for (KeccakX4Build build :
       {KeccakX4Build::kPortable, KeccakX4Build::kAvx2, KeccakX4Build::kAvx512}) {
    if (!keccak_x4_build_available(build)) continue;
    for (size_t input_size : {0, 1, 18, 135, 167}) {
      for (size_t blocks : {1, 16}) {
        std::vector<uint8_t> in[4], out[4];
        std::array<const uint8_t*, 4> in_ptrs;
        std::array<uint8_t*, 4> out_ptrs;
        for (size_t r = 0; r < 4; ++r) {
          for (size_t i = 0; i < input_size; ++i) in[r].push_back(static_cast<uint8_t>(r * 59 + i));
          out[r].resize(blocks * Shake128::kRate);
          in_ptrs[r] = in[r].data();
          out_ptrs[r] = out[r].data();
        }
        shake128_x4_with(build, in_ptrs, input_size, out_ptrs, blocks);
        for (size_t r = 0; r < 4; ++r) {
          std::vector<uint8_t> expected(out[r].size());
          shake128(in[r], expected);
          EXPECT_EQ(out[r], expected) << "build " << static_cast<int>(build) << ", input "
                                      << input_size << ", blocks " << blocks << ", lane " << r;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vova::pq::frodo
