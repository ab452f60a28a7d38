/*
 * Converts ring elements between little-endian bytes and 64-bit words, and multiplies them modulo
 * X^n - 1. poly_mul takes the full double-length product from the engine it is given, or from
 * processor detection, then folds the upper half onto the lower.
 */
#include "pq/hqc_poly.h"

#include <array>

#include "pq/hqc_gf2x.h"
#include "vova/crypto/secure.h"

namespace vova::pq::hqc {

void poly_from_bytes(Poly& out, const uint8_t* bytes, size_t length) {
  for (size_t w = 0; w < kWords; ++w) {
    uint64_t word = 0;
    for (size_t j = 0; j < 8 && 8 * w + j < length; ++j) {
      word |= uint64_t{bytes[8 * w + j]} << (8 * j);
    }
    out[w] = word;
  }
}

void poly_to_bytes(uint8_t* out, const Poly& a, size_t length) {
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(a[i / 8] >> (8 * (i % 8)));
}

MulEngine poly_mul_engine() {
  return gf2x_has_pclmul() ? MulEngine::Pclmul : MulEngine::Portable;
}

void poly_mul(Poly& out, const Poly& a, const Poly& b, MulEngine engine) {
  std::array<uint64_t, kProductWords> product;
  if (engine == MulEngine::Pclmul) {
    gf2x_product_pclmul(product.data(), a.data(), b.data());
  } else {
    gf2x_product_portable(product.data(), a.data(), b.data());
  }
  // Bit i of the result is product bit i plus product bit i + n; n = 64 * 900 + 37.
  constexpr size_t kShift = kN / 64;
  for (size_t i = 0; i < kWords; ++i) {
    // Result bit 64 i + k needs product bit 64 (i + 900) + 37 + k, so word i + 900 shifted down 37
    // supplies its bits 37..63 and the next word shifted up 27 supplies its low 37; e.g. result
    // bit 0 takes product bit 57637.
    out[i] = product[i] ^ (product[i + kShift] >> kTopBits) ^
             (product[i + kShift + 1] << (64 - kTopBits));
  }
  // The last word also picks up bits from n upwards and folded bits from 2n upwards; this mask
  // drops them.
  out[kWords - 1] &= kTopMask;
  secure_wipe(product.data(), sizeof(product));
}

void poly_mul(Poly& out, const Poly& a, const Poly& b) { poly_mul(out, a, b, poly_mul_engine()); }

}  // namespace vova::pq::hqc
