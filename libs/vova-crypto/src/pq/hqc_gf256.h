// GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1 (0x11D), the symbol field of the Reed-Solomon
// code. Multiplication and inversion use no tables, so they are constant-time; the table
// of powers of alpha = 2 is only ever indexed by public exponents.
#pragma once

#include <array>
#include <cstdint>

namespace vova::pq::hqc {

inline constexpr uint32_t kGfModulus = 0x11D;

constexpr uint8_t gf_mul(uint8_t a, uint8_t b) {
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i) r ^= (0u - ((b >> i) & 1u)) & (uint32_t{a} << i);
  for (int i = 14; i >= 8; --i) r ^= (0u - ((r >> i) & 1u)) & (kGfModulus << (i - 8));
  return static_cast<uint8_t>(r);
}

// a^254, which is a^-1 for a != 0 and 0 for a = 0.
constexpr uint8_t gf_inverse(uint8_t a) {
  uint8_t square = gf_mul(a, a);  // a^2
  uint8_t result = square;
  for (int i = 0; i < 6; ++i) {
    square = gf_mul(square, square);  // a^4, a^8, ..., a^128
    result = gf_mul(result, square);
  }
  return result;
}

// alpha^i for i = 0..254.
inline constexpr std::array<uint8_t, 255> kGfPowers = [] {
  std::array<uint8_t, 255> powers{};
  uint8_t x = 1;
  for (auto& p : powers) {
    p = x;
    x = gf_mul(x, 2);
  }
  return powers;
}();

}  // namespace vova::pq::hqc
