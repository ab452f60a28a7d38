// The rounds of Keccak-f[1600], written once for any lane type: uint64_t for the scalar
// permutation, a vector of four uint64_t for the four-way one. Everything here is forced
// inline so that each caller compiles the rounds for its own target (baseline, BMI2, AVX2,
// AVX-512VL) with all indices constant.
#pragma once

#include <array>
#include <cstdint>

namespace vova::keccak_rounds {

// The round constants come from the degree-8 LFSR that defines them, so no table of magic
// numbers has to be checked by eye.
constexpr bool lfsr_bit(int t) {
  unsigned r = 1;
  for (int i = 0; i < t % 255; ++i) {
    r <<= 1;
    if (r & 0x100) r ^= 0x171;
  }
  return r & 1;
}

constexpr std::array<uint64_t, 24> make_round_constants() {
  std::array<uint64_t, 24> rc{};
  for (int round = 0; round < 24; ++round) {
    for (int j = 0; j < 7; ++j) {
      if (lfsr_bit(j + 7 * round)) rc[round] |= uint64_t{1} << ((1 << j) - 1);
    }
  }
  return rc;
}

inline constexpr std::array<uint64_t, 24> kRoundConstants = make_round_constants();
static_assert(kRoundConstants[0] == 1 && kRoundConstants[23] == 0x8000000080008008ULL);

// Rotation of lane x + 5y, and the lane that rho-pi brings to position x + 5y: pi moves
// (x, y) to (y, 2x + 3y), so position (x', y') comes from (3(y' - 3x') mod 5, x').
inline constexpr int kRotation[25] = {0,  1,  62, 28, 27, 36, 44, 6,  55, 20, 3,  10, 43,
                                      25, 39, 41, 45, 15, 21, 8,  18, 2,  61, 56, 14};
constexpr int rho_pi_source(int j) { return (3 * (j / 5 - 3 * (j % 5) + 15)) % 5 + 5 * (j % 5); }

// One round from state a into state e. The output is built one row at a time, so that
// besides the lanes only the five theta masks and the five rho-pi lanes of that row are
// live; with sixteen general registers this spills far less than rho-pi on all 25 lanes
// first and chi after. Rotations are written out rather than called because a vector
// lane passed by value would change the calling convention between builds; the masked
// right shift keeps a rotation by 0 defined.
template <typename Lane>
[[gnu::always_inline]] inline void round(const Lane* a, Lane* e, uint64_t constant) {
  Lane c[5], d[5];
#pragma GCC unroll 5
  for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
#pragma GCC unroll 5
  for (int x = 0; x < 5; ++x) {
    const Lane& next = c[(x + 1) % 5];
    d[x] = c[(x + 4) % 5] ^ ((next << 1) | (next >> 63));
  }
#pragma GCC unroll 5
  for (int y = 0; y < 5; ++y) {
    Lane b[5];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) {
      const int i = rho_pi_source(5 * y + x);
      const int n = kRotation[i];
      const Lane t = a[i] ^ d[i % 5];
      b[x] = (t << n) | (t >> ((64 - n) & 63));
    }
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) e[5 * y + x] = b[x] ^ (~b[(x + 1) % 5] & b[(x + 2) % 5]);
  }
  e[0] ^= constant;
}

// All 24 rounds on s. They alternate between s and the scratch state e, two per
// iteration, so that no state is ever copied; the compiler keeps most lanes of both in
// registers. e is left holding the state before the last round: the caller clears it.
template <typename Lane>
[[gnu::always_inline]] inline void permute(Lane* s, Lane* e) {
  for (int r = 0; r < 24; r += 2) {
    round(s, e, kRoundConstants[r]);
    round(e, s, kRoundConstants[r + 1]);
  }
}

}  // namespace vova::keccak_rounds
