// The portable carry-less word product: integer multiplications of operands with
// "holes" (every fourth bit kept), so that carries never reach a kept bit. Constant-time
// wherever integer multiplication is.
#include <array>

#include "pq/hqc_gf2x.h"
#include "pq/hqc_karatsuba.h"
#include "vova/crypto/secure.h"

namespace vova::pq::hqc {
namespace {

// 64-bit carry-less product of two 32-bit values. Each of the four bit classes holds at
// most 8 bits, so a column sums to at most 8 and its carries stop 3 bits higher, in
// another class, which the final masks remove.
inline uint64_t clmul32(uint32_t x, uint32_t y) {
  constexpr uint64_t m0 = 0x1111111111111111, m1 = m0 << 1, m2 = m0 << 2, m3 = m0 << 3;
  const uint64_t x0 = x & m0, x1 = x & m1, x2 = x & m2, x3 = x & m3;
  const uint64_t y0 = y & m0, y1 = y & m1, y2 = y & m2, y3 = y & m3;
  uint64_t z0 = (x0 * y0) ^ (x1 * y3) ^ (x2 * y2) ^ (x3 * y1);
  uint64_t z1 = (x0 * y1) ^ (x1 * y0) ^ (x2 * y3) ^ (x3 * y2);
  uint64_t z2 = (x0 * y2) ^ (x1 * y1) ^ (x2 * y0) ^ (x3 * y3);
  uint64_t z3 = (x0 * y3) ^ (x1 * y2) ^ (x2 * y1) ^ (x3 * y0);
  return (z0 & m0) | (z1 & m1) | (z2 & m2) | (z3 & m3);
}

struct PortableBase {
  static constexpr size_t kMaxWords = 1;

  static void mul(uint64_t* out, const uint64_t* a, const uint64_t* b, size_t n) {
    for (size_t i = 0; i < 2 * n; ++i) out[i] = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t x0 = static_cast<uint32_t>(a[i]), x1 = static_cast<uint32_t>(a[i] >> 32);
      for (size_t j = 0; j < n; ++j) {
        const uint32_t y0 = static_cast<uint32_t>(b[j]), y1 = static_cast<uint32_t>(b[j] >> 32);
        const uint64_t low = clmul32(x0, y0);
        const uint64_t high = clmul32(x1, y1);
        const uint64_t mid = clmul32(x0 ^ x1, y0 ^ y1) ^ low ^ high;
        out[i + j] ^= low ^ (mid << 32);
        out[i + j + 1] ^= high ^ (mid >> 32);
      }
    }
  }
};

}  // namespace

void gf2x_product_portable(uint64_t product[kProductWords], const uint64_t a[kWords],
                           const uint64_t b[kWords]) {
  std::array<uint64_t, karatsuba_scratch_words(kWords)> scratch;
  karatsuba_mul<PortableBase>(product, a, b, kWords, scratch.data());
  secure_wipe(scratch.data(), sizeof(scratch));
}

}  // namespace vova::pq::hqc
