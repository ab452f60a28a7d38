#include "shake_x4.h"

#include <gtest/gtest.h>

#include <vector>

#include "vova/crypto/keccak.h"

namespace vova {
namespace {

// Each four-way function against four separate one-way runs, for inputs from empty to one
// byte short of a block and for one and several output blocks. The permutation builds
// themselves are held to the scalar one in keccak4x_test.cc.
struct ShakeX4Case {
  const char* name;
  decltype(&shake128_x4) four_way;
  void (*one_way)(ByteView, MutableByteView);
  size_t rate;
};

TEST(ShakeX4, MatchesOneWayShake) {
  const ShakeX4Case cases[] = {
      {"SHAKE128", shake128_x4, shake128, Shake128::kRate},
      {"SHAKE256", shake256_x4, shake256, Shake256::kRate},
  };
  for (const ShakeX4Case& c : cases) {
    for (size_t input_size : {size_t{0}, size_t{1}, size_t{18}, size_t{135}, c.rate - 1}) {
      for (size_t blocks : {1, 16}) {
        std::vector<uint8_t> in[4], out[4];
        std::array<const uint8_t*, 4> in_ptrs;
        std::array<uint8_t*, 4> out_ptrs;
        for (size_t w = 0; w < 4; ++w) {
          for (size_t i = 0; i < input_size; ++i) in[w].push_back(static_cast<uint8_t>(w * 59 + i));
          out[w].resize(blocks * c.rate);
          in_ptrs[w] = in[w].data();
          out_ptrs[w] = out[w].data();
        }
        c.four_way(in_ptrs, input_size, out_ptrs, blocks);
        for (size_t w = 0; w < 4; ++w) {
          std::vector<uint8_t> expected(out[w].size());
          c.one_way(in[w], expected);
          EXPECT_EQ(out[w], expected) << c.name << ", input " << input_size << ", blocks "
                                      << blocks << ", instance " << w;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vova
