#include "pq/ml_dsa_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace vova::pq {
namespace {

// Random coefficients in (-bound, bound), the widest range each kernel accepts.
Poly random_poly(std::mt19937& rng, int32_t bound) {
  std::uniform_int_distribution<int32_t> coefficient(-bound + 1, bound - 1);
  Poly p;
  for (int32_t& c : p.c) c = coefficient(rng);
  return p;
}

bool same(const Poly& a, const Poly& b) { return std::equal(a.c, a.c + kMlDsaN, b.c); }

// The vector files run whichever build the processor selects; this pins the other build to
// it, integer for integer, over the full input ranges.
TEST(MlDsaKernels, Avx2BuildEqualsPortableBuild) {
  const MlDsaKernels* avx2 = ml_dsa_avx2_kernels();
  if (avx2 == nullptr) GTEST_SKIP() << "no AVX2 on this processor";
  const MlDsaKernels& portable = kMlDsaPortableKernels;
  std::mt19937 rng(20261214);
  for (int round = 0; round < 200; ++round) {
    const Poly input = random_poly(rng, kMlDsaQ);
    Poly p = input, v = input;
    portable.ntt(p);
    avx2->ntt(v);
    ASSERT_TRUE(same(p, v)) << "ntt, round " << round;
    p = input;
    v = input;
    portable.inv_ntt_to_mont(p);
    avx2->inv_ntt_to_mont(v);
    ASSERT_TRUE(same(p, v)) << "inverse ntt, round " << round;

    PolyVecL a, b;
    for (int j = 0; j < kMlDsaMaxL; ++j) {
      a[j] = random_poly(rng, kMlDsaQ);
      b[j] = random_poly(rng, 9 * kMlDsaQ);
    }
    const Poly sub = random_poly(rng, 9 * kMlDsaQ), sub_by = random_poly(rng, 9 * kMlDsaQ);
    portable.pointwise_accumulate(a.data(), b.data(), kMlDsaMaxL, p, &sub, &sub_by);
    avx2->pointwise_accumulate(a.data(), b.data(), kMlDsaMaxL, v, &sub, &sub_by);
    ASSERT_TRUE(same(p, v)) << "accumulate, round " << round;
    portable.pointwise_multiply(a[0], b[0], p);
    avx2->pointwise_multiply(a[0], b[0], v);
    ASSERT_TRUE(same(p, v)) << "multiply, round " << round;
  }
}

}  // namespace
}  // namespace vova::pq
