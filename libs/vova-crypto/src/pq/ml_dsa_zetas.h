// Constants of the number-theoretic transform mod q = 8380417, computed at compile time.
#pragma once

#include <array>
#include <cstdint>

namespace vova::pq {

inline constexpr int32_t kMlDsaModulus = 8380417;

constexpr int64_t ml_dsa_pow_mod(int64_t base, int64_t exponent) {
  int64_t result = 1;
  base %= kMlDsaModulus;
  while (exponent > 0) {
    if (exponent & 1) result = result * base % kMlDsaModulus;
    base = base * base % kMlDsaModulus;
    exponent >>= 1;
  }
  return result;
}

// q^-1 mod 2^32, by Newton's iteration: the multiplier of Montgomery reduction.
inline constexpr uint32_t kMlDsaQInv = [] {
  uint32_t x = kMlDsaModulus;
  for (int i = 0; i < 5; ++i) x *= 2 - static_cast<uint32_t>(kMlDsaModulus) * x;
  return x;
}();
static_assert(kMlDsaQInv * static_cast<uint32_t>(kMlDsaModulus) == 1);

static_assert(ml_dsa_pow_mod(1753, 256) == kMlDsaModulus - 1,
              "1753 is a primitive 512th root of unity");

// Powers of the root of unity 1753 in bit-reversed order, in Montgomery form (times 2^32)
// and centred, so that a Montgomery product with one is a plain product mod q. Entry 0 is
// unused: the forward transform takes entries 1..255 in order, the inverse the reverse.
inline constexpr std::array<int32_t, 256> kMlDsaZetas = [] {
  std::array<int32_t, 256> zetas{};
  const int64_t montgomery = ml_dsa_pow_mod(2, 32);
  for (int i = 0; i < 256; ++i) {
    int reversed = 0;
    for (int bit = 0; bit < 8; ++bit) reversed |= ((i >> bit) & 1) << (7 - bit);
    const int64_t z = ml_dsa_pow_mod(1753, reversed) * montgomery % kMlDsaModulus;
    zetas[i] = static_cast<int32_t>(z > kMlDsaModulus / 2 ? z - kMlDsaModulus : z);
  }
  return zetas;
}();

// 2^64 / 256 mod q: the inverse transform's factor 1/256 together with the 2^32 that undoes
// a Montgomery product's 2^-32 and survives the final Montgomery reduction.
inline constexpr int32_t kMlDsaInverseScale = static_cast<int32_t>(ml_dsa_pow_mod(2, 64 - 8));

}  // namespace vova::pq
