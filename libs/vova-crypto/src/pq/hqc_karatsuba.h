// Karatsuba multiplication in GF(2)[X] over 64-bit words, generic in the schoolbook
// product it rests on. Included by the portable and the PCLMULQDQ translation
// units, each of which instantiates it with its own base product (the latter under a
// target pragma, so the instruction can be inlined).
//
// The control flow and memory accesses depend only on the lengths, never on the data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vova::pq::hqc {

// Scratch words karatsuba_mul needs for operands of n words.
constexpr size_t karatsuba_scratch_words(size_t n) {
  size_t total = 0;
  while (n > 1) {
    size_t half = (n + 1) / 2;
    total += 4 * half;
    n = half;
  }
  return total;
}

// out[0, 2n) = a[0, n) * b[0, n). Base::kMaxWords is the size at and below which
// Base::mul(out, a, b, n), a schoolbook product, takes over.
template <typename Base>
void karatsuba_mul(uint64_t* out, const uint64_t* a, const uint64_t* b, size_t n,
                   uint64_t* scratch) {
  if (n <= Base::kMaxWords) {
    Base::mul(out, a, b, n);
    return;
  }
  // a = a0 + X^(64 m) a1 with a1 of h <= m words; likewise b.
  const size_t m = (n + 1) / 2;
  const size_t h = n - m;
  karatsuba_mul<Base>(out, a, b, m, scratch);
  karatsuba_mul<Base>(out + 2 * m, a + m, b + m, h, scratch);

  uint64_t* sum_a = scratch;
  uint64_t* sum_b = scratch + m;
  uint64_t* mid = scratch + 2 * m;
  for (size_t i = 0; i < m; ++i) {
    sum_a[i] = a[i] ^ (i < h ? a[m + i] : 0);
    sum_b[i] = b[i] ^ (i < h ? b[m + i] : 0);
  }
  karatsuba_mul<Base>(mid, sum_a, sum_b, m, scratch + 4 * m);
  // mid = (a0 + a1)(b0 + b1) - a0 b0 - a1 b1, added in at X^(64 m).
  for (size_t i = 0; i < 2 * m; ++i) mid[i] ^= out[i];
  for (size_t i = 0; i < 2 * h; ++i) mid[i] ^= out[2 * m + i];
  for (size_t i = 0; i < 2 * m; ++i) out[m + i] ^= mid[i];
}

}  // namespace vova::pq::hqc
