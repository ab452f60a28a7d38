/*
 * Checks that the four-way Keccak permutation, in each build the processor runs and through its
 * cached dispatch, matches four separate scalar permutations.
 */
#include "keccak4x.h"

#include <gtest/gtest.h>

#include <functional>

#include "vova/crypto/keccak.h"

namespace vova {
namespace {

// Four different states, each permuted twice so that a wrong round shows in every lane.
void expect_matches_scalar(const std::function<void(KeccakLanesX4)>& permute) {
  uint64_t expected[4][25];
  KeccakLanesX4 lanes;
  for (int w = 0; w < 4; ++w) {
    for (int i = 0; i < 25; ++i) {
      // Each lane of each instance gets a different multiple of one constant, so no two states are
      // alike and any instance mixed up with another is caught.
      expected[w][i] = 0x9e3779b97f4a7c15ULL * static_cast<uint64_t>(1 + i + 25 * w);
      // The four-way layout is transposed: lane i of instance w sits at lanes[i][w].
      lanes[i][w] = expected[w][i];
    }
  }
  for (int pass = 0; pass < 2; ++pass) {
    permute(lanes);
    for (int w = 0; w < 4; ++w) keccak_f1600(expected[w]);
    for (int w = 0; w < 4; ++w) {
      for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(lanes[i][w], expected[w][i]) << "pass " << pass << " instance " << w;
      }
    }
  }
}

TEST(KeccakX4, EveryAvailableBuildMatchesScalar) {
  for (KeccakX4Build build : kKeccakX4Builds) {
    if (!keccak_x4_build_available(build)) continue;
    SCOPED_TRACE(::testing::Message() << "build " << static_cast<int>(build));
    expect_matches_scalar([build](KeccakLanesX4 lanes) { keccak_f1600_x4_with(build, lanes); });
  }
}

TEST(KeccakX4, DispatchMatchesScalar) { expect_matches_scalar(keccak_f1600_x4); }

}  // namespace
}  // namespace vova
