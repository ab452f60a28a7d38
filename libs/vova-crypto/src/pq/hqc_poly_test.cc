/*
 * Checks each multiplication engine against a bit-by-bit reference on random, wrapping and
 * non-canonical operands. slow_mul XORs a shifted copy of b for every set bit of a, including bits
 * above n, then folds bit i + n onto bit i. The PCLMULQDQ engine is tested only where
 * poly_mul_engine reports it.
 */
#include "pq/hqc_poly.h"

#include <gtest/gtest.h>

#include <vector>

namespace vova::pq::hqc {
namespace {

bool bit(const std::vector<uint64_t>& v, size_t i) { return (v[i / 64] >> (i % 64)) & 1; }

// Bit by bit: the full product of the operands as given (bits above n included), folded
// once at n, product bits at or above 2n dropped.
Poly slow_mul(const Poly& a, const Poly& b) {
  std::vector<uint64_t> product(2 * kWords + 1, 0);
  for (size_t i = 0; i < 64 * kWords; ++i) {
    if (!((a[i / 64] >> (i % 64)) & 1)) continue;
    const size_t words = i / 64, shift = i % 64;
    for (size_t w = 0; w < kWords; ++w) {
      product[w + words] ^= b[w] << shift;
      if (shift) product[w + words + 1] ^= b[w] >> (64 - shift);
    }
  }
  Poly out{};
  // Only bits below n are written, and i + n never exceeds 2n - 1, so product bits at or above 2n
  // are dropped, as in poly_mul.
  for (size_t i = 0; i < kN; ++i) {
    if (bit(product, i) ^ bit(product, i + kN)) out[i / 64] |= uint64_t{1} << (i % 64);
  }
  return out;
}

Poly pseudo_random(uint64_t seed, bool with_high_bits) {
  Poly p;
  for (auto& w : p) {
    seed = seed * 6364136223846793005 + 1442695040888963407;
    w = seed ^ (seed >> 29);
  }
  // (kTopMask << 3) | 7 keeps the low 40 bits, so up to three bits above n are set: a 7205-byte
  // vector holds 57640 = n + 3 bits.
  p[kWords - 1] &= with_high_bits ? (kTopMask << 3 | 7) : kTopMask;
  return p;
}

Poly monomial(size_t degree) {
  Poly p{};
  p[degree / 64] = uint64_t{1} << (degree % 64);
  return p;
}

Poly all_ones_with_high_bits() {
  Poly p;
  p.fill(~uint64_t{0});
  p[kWords - 1] = (kTopMask << 3) | 7;
  return p;
}

TEST(HqcPoly, EnginesMatchTheBitwiseProduct) {
  struct Case {
    const char* what;
    Poly a, b;
  };
  // X^(n-1) squared is X^(2n-2), which folds to n-2; X^(n+2) times X^(n-1) is X^(2n+1), at or
  // above 2n, so the expected result is zero.
  const std::vector<Case> cases = {
      {"random", pseudo_random(1, false), pseudo_random(2, false)},
      {"bits above n in both", pseudo_random(3, true), pseudo_random(4, true)},
      {"X^(n-1) * X^(n-1) wraps to X^(n-2)", monomial(kN - 1), monomial(kN - 1)},
      {"all ones with bits above n, squared", all_ones_with_high_bits(), all_ones_with_high_bits()},
      {"highest stored bit times X^(n-1)", monomial(kN + 2), monomial(kN - 1)},
  };
  std::vector<MulEngine> engines = {MulEngine::Portable};
  if (poly_mul_engine() == MulEngine::Pclmul) engines.push_back(MulEngine::Pclmul);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Poly expected = slow_mul(c.a, c.b);
    for (MulEngine engine : engines) {
      Poly out;
      poly_mul(out, c.a, c.b, engine);
      EXPECT_EQ(out, expected) << static_cast<int>(engine);
    }
  }
}

}  // namespace
}  // namespace vova::pq::hqc
