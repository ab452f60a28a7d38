// Arithmetic in Z_q[X]/(X^256 + 1) for ML-DSA: Montgomery reduction, the number-theoretic
// transform, and the rounding functions (Power2Round, Decompose, UseHint).
//
// Coefficients are int32_t. Functions state the range they expect and give; the bounds
// are chosen so that no intermediate value overflows 32 bits.
#pragma once

#include <array>
#include <cstdint>

#include "pq/ml_dsa_params.h"
#include "pq/ml_dsa_zetas.h"

namespace vova::pq {

inline constexpr int kMlDsaN = 256;
inline constexpr int32_t kMlDsaQ = kMlDsaModulus;

struct Poly {
  alignas(32) int32_t c[kMlDsaN];
};

using PolyVecK = std::array<Poly, kMlDsaMaxK>;
using PolyVecL = std::array<Poly, kMlDsaMaxL>;
using PolyMatrix = std::array<PolyVecL, kMlDsaMaxK>;  // A, indexed [row][column]

// a * 2^-32 mod q, in (-q, q) for |a| < 2^31 * q.
inline int32_t montgomery_reduce(int64_t a) {
  const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(a) * kMlDsaQInv);
  return static_cast<int32_t>((a - static_cast<int64_t>(t) * kMlDsaQ) >> 32);
}

// A representative of a mod q in [-6283008, 6283008]; for |a| < 2^31 - 2^22. Small values
// come out centred, which the norm checks rely on.
inline int32_t reduce32(int32_t a) {
  const int32_t t = (a + (1 << 22)) >> 23;
  return a - t * kMlDsaQ;
}

// Adds q to a negative a: maps (-q, q) onto [0, q).
inline int32_t caddq(int32_t a) { return a + ((a >> 31) & kMlDsaQ); }

// In place; input |a| < q, output |a| < 9q, in the transform's bit-reversed order.
void ntt(Poly& p);
// In place; input |a| < q, output |a| < q, multiplied by 2^32 so that it undoes the
// factor 2^-32 that Montgomery products leave behind.
void inv_ntt_to_mont(Poly& p);

// out = sum_j a[j] * b[j] * 2^-32 over n pairs (transform domain), minus sub * sub_by * 2^-32
// when sub is given. For |a| < q (the matrix), |b|, |sub|, |sub_by| < 9q and n <= 7 the
// exact sum stays below 144 q^2 < 2^31 q, so one reduction gives |out| < q.
void pointwise_accumulate(const Poly* a, const Poly* b, int n, Poly& out,
                          const Poly* sub = nullptr, const Poly* sub_by = nullptr);

// out = a * b * 2^-32 (transform domain), |out| < q.
void pointwise_multiply(const Poly& a, const Poly& b, Poly& out);

// Splits r in [0, q) into r1 * 2^13 + r0 with r0 in (-2^12, 2^12].
inline void power2round(int32_t r, int32_t& r1, int32_t& r0) {
  r1 = (r + (1 << (kMlDsaDroppedBits - 1)) - 1) >> kMlDsaDroppedBits;
  r0 = r - (r1 << kMlDsaDroppedBits);
}

// Decompose for gamma2 = (q - 1) / 32 without division or branches: r in [0, q) becomes
// r1 * 2 * gamma2 + r0 with r1 in [0, 15] and r0 in (-gamma2, gamma2], except that the top
// band, r1 = 16, folds into r1 = 0 with r0 lowered by one.
inline void decompose(int32_t r, int32_t& r1, int32_t& r0) {
  // ceil(r / 128) * 1025 / 2^22 rounds r / (2 * gamma2) = r / (128 * 4092) to the nearest
  // integer for every r below q, since 1025 / 2^22 is 1 / 4092 within the needed precision.
  int32_t high = (r + 127) >> 7;
  high = (high * 1025 + (1 << 21)) >> 22;
  high &= 15;  // the band at q - 1 rounds to 16 and wraps to 0
  int32_t low = r - high * 2 * kMlDsaGamma2;
  low -= (((kMlDsaQ - 1) / 2 - low) >> 31) & kMlDsaQ;  // the wrapped band: subtract q
  r1 = high;
  r0 = low;
}

inline int32_t high_bits(int32_t r) {
  int32_t r1, r0;
  decompose(r, r1, r0);
  return r1;
}

// The high bits of r in [0, q), moved one step towards the low bits' side when hint is set.
inline int32_t use_hint(int32_t r, bool hint) {
  int32_t r1, r0;
  decompose(r, r1, r0);
  if (!hint) return r1;
  return r0 > 0 ? (r1 + 1) & 15 : (r1 - 1) & 15;
}

// True when some coefficient of the centred representatives in p has |c| >= bound.
// Branch-free over the coefficients: p may be secret, only the answer is revealed.
bool norm_reaches(const Poly& p, int32_t bound);

}  // namespace vova::pq
