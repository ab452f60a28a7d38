/*
 * Implements Argon2's compression function G in portable C++ and picks, at run time, between it
 * and the AVX2 build. G XORs the two input blocks and applies P to each row and then each column
 * of an 8x8 matrix of 16-byte registers. It then XORs that with the value before permutation, and
 * also with the old next block when with_xor is set.
 */
#include "argon2_block.h"

#include <bit>

namespace vova::detail {
namespace {

// BlaMka: BLAKE2b's addition with a 32x32-bit product mixed in.
inline uint64_t blamka(uint64_t x, uint64_t y) {
  // The 64-bit sum and the factor 2 wrap modulo 2^64. Only the low 32 bits of each input are
  // multiplied.
  return x + y + 2 * (x & 0xFFFFFFFF) * (y & 0xFFFFFFFF);
}

inline void mix(uint64_t& a, uint64_t& b, uint64_t& c, uint64_t& d) {
  a = blamka(a, b);
  d = std::rotr(d ^ a, 32);
  c = blamka(c, d);
  b = std::rotr(b ^ c, 24);
  a = blamka(a, b);
  d = std::rotr(d ^ a, 16);
  c = blamka(c, d);
  b = std::rotr(b ^ c, 63);
}

// The permutation P on sixteen words given by their indices in the block.
inline void permute(uint64_t* w, const int (&i)[16]) {
  // First the four columns of the 4x4 word matrix are mixed, then its four diagonals.
  mix(w[i[0]], w[i[4]], w[i[8]], w[i[12]]);
  mix(w[i[1]], w[i[5]], w[i[9]], w[i[13]]);
  mix(w[i[2]], w[i[6]], w[i[10]], w[i[14]]);
  mix(w[i[3]], w[i[7]], w[i[11]], w[i[15]]);
  mix(w[i[0]], w[i[5]], w[i[10]], w[i[15]]);
  mix(w[i[1]], w[i[6]], w[i[11]], w[i[12]]);
  mix(w[i[2]], w[i[7]], w[i[8]], w[i[13]]);
  mix(w[i[3]], w[i[4]], w[i[9]], w[i[14]]);
}

}  // namespace

void argon2_compress_portable(const Argon2Block& prev, const Argon2Block& ref,
                              Argon2Block& next, bool with_xor) {
  Argon2Block r;
  Argon2Block z;
  for (int k = 0; k < 128; ++k) {
    r.v[k] = prev.v[k] ^ ref.v[k];
    z.v[k] = with_xor ? r.v[k] ^ next.v[k] : r.v[k];
  }
  // The block as an 8x8 matrix of 16-byte registers: P on each row, then on each column.
  for (int row = 0; row < 8; ++row) {
    int idx[16];
    for (int k = 0; k < 16; ++k) idx[k] = 16 * row + k;
    permute(r.v, idx);
  }
  for (int col = 0; col < 8; ++col) {
    int idx[16];
    for (int k = 0; k < 8; ++k) {
      // Column 0 takes words 0, 1, 16, 17, ..., 112, 113.
      idx[2 * k] = 2 * col + 16 * k;
      idx[2 * k + 1] = 2 * col + 16 * k + 1;
    }
    permute(r.v, idx);
  }
  // next is written only here, after prev and ref have been read, so next may be the same block as
  // either of them.
  for (int k = 0; k < 128; ++k) next.v[k] = z.v[k] ^ r.v[k];
}

bool argon2_build_available(Argon2Build build) {
  switch (build) {
    case Argon2Build::kPortable:
      return true;
#if defined(__x86_64__)
    case Argon2Build::kAvx2:
      return __builtin_cpu_supports("avx2");
#endif
    default:
      return false;
  }
}

Argon2Build argon2_best_build() {
  return argon2_build_available(Argon2Build::kAvx2) ? Argon2Build::kAvx2
                                                    : Argon2Build::kPortable;
}

Argon2Compress argon2_compress_for(Argon2Build build) {
#if defined(__x86_64__)
  // A build that is asked for but not available falls back to the portable one.
  if (build == Argon2Build::kAvx2 && argon2_build_available(build)) {
    return argon2_compress_avx2;
  }
#endif
  return argon2_compress_portable;
}

}  // namespace vova::detail
