// G with four 64-bit words per register: one register holds a quarter row of the 4x4 word
// matrix that the BLAKE2b round mixes, so each mixing step handles four columns at once.
#include "argon2_block.h"

#if defined(__x86_64__)

#include <immintrin.h>

#define VOVA_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

namespace vova::detail {
namespace {

VOVA_AVX2 __m256i blamka(__m256i x, __m256i y) {
  __m256i product = _mm256_mul_epu32(x, y);
  return _mm256_add_epi64(_mm256_add_epi64(x, y), _mm256_add_epi64(product, product));
}

VOVA_AVX2 __m256i rotr32(__m256i x) { return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)); }

VOVA_AVX2 __m256i rotr24(__m256i x) {
  const __m256i bytes = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10,
                                         3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10);
  return _mm256_shuffle_epi8(x, bytes);
}

VOVA_AVX2 __m256i rotr16(__m256i x) {
  const __m256i bytes = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9,
                                         2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
  return _mm256_shuffle_epi8(x, bytes);
}

VOVA_AVX2 __m256i rotr63(__m256i x) {
  return _mm256_xor_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x));
}

// Sixteen words as four registers, one quarter row each of the 4x4 matrix a BLAKE2b round
// mixes. Two independent groups go through every step together, so that the processor
// always has work from one while the other waits on its chain of dependent steps.
struct Group {
  __m256i a, b, c, d;
};
using Groups = Group[2];

VOVA_AVX2 void mix(Groups& g) {
  for (Group& x : g) x.a = blamka(x.a, x.b);
  for (Group& x : g) x.d = rotr32(_mm256_xor_si256(x.d, x.a));
  for (Group& x : g) x.c = blamka(x.c, x.d);
  for (Group& x : g) x.b = rotr24(_mm256_xor_si256(x.b, x.c));
  for (Group& x : g) x.a = blamka(x.a, x.b);
  for (Group& x : g) x.d = rotr16(_mm256_xor_si256(x.d, x.a));
  for (Group& x : g) x.c = blamka(x.c, x.d);
  for (Group& x : g) x.b = rotr63(_mm256_xor_si256(x.b, x.c));
}

// Rotates rows b, c and d left by one, two and three words (`kLeft`) or right.
template <bool kLeft>
VOVA_AVX2 void rotate_rows(Groups& g) {
  constexpr int kByOne = kLeft ? _MM_SHUFFLE(0, 3, 2, 1) : _MM_SHUFFLE(2, 1, 0, 3);
  constexpr int kByThree = kLeft ? _MM_SHUFFLE(2, 1, 0, 3) : _MM_SHUFFLE(0, 3, 2, 1);
  for (Group& x : g) {
    x.b = _mm256_permute4x64_epi64(x.b, kByOne);
    x.c = _mm256_permute4x64_epi64(x.c, _MM_SHUFFLE(1, 0, 3, 2));
    x.d = _mm256_permute4x64_epi64(x.d, kByThree);
  }
}

// One BLAKE2b round without message: columns, then diagonals brought into columns by
// rotating rows b, c and d, and back.
VOVA_AVX2 void round(Groups& g) {
  mix(g);
  rotate_rows<true>(g);
  mix(g);
  rotate_rows<false>(g);
}

VOVA_AVX2 __m256i load(const uint64_t* w) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(w));
}

VOVA_AVX2 void store(uint64_t* w, __m256i x) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(w), x);
}

// The sixteen words one round mixes, as four registers of two 16-byte halves: the halves
// `kHalf` words apart, the registers `4 * kHalf` words apart. A row of the block's 8x8
// matrix of 16-byte registers has kHalf = 2 (plain 32-byte loads), a column kHalf = 16.
template <int kHalf>
VOVA_AVX2 __m256i load_halves(const uint64_t* w) {
  if constexpr (kHalf == 2) return load(w);
  __m256i low = _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(w)));
  return _mm256_inserti128_si256(
      low, _mm_load_si128(reinterpret_cast<const __m128i*>(w + kHalf)), 1);
}

template <int kHalf>
VOVA_AVX2 void store_halves(uint64_t* w, __m256i x) {
  if constexpr (kHalf == 2) return store(w, x);
  _mm_store_si128(reinterpret_cast<__m128i*>(w), _mm256_castsi256_si128(x));
  _mm_store_si128(reinterpret_cast<__m128i*>(w + kHalf), _mm256_extracti128_si256(x, 1));
}

// A round on the groups at `w` and `w + kNext`.
template <int kHalf, int kNext>
VOVA_AVX2 void round_pair_at(uint64_t* w) {
  constexpr int kStep = 2 * kHalf;
  Groups g;
  for (int i = 0; i < 2; ++i) {
    const uint64_t* at = w + i * kNext;
    g[i] = {load_halves<kHalf>(at), load_halves<kHalf>(at + kStep),
            load_halves<kHalf>(at + 2 * kStep), load_halves<kHalf>(at + 3 * kStep)};
  }
  round(g);
  for (int i = 0; i < 2; ++i) {
    uint64_t* at = w + i * kNext;
    store_halves<kHalf>(at, g[i].a);
    store_halves<kHalf>(at + kStep, g[i].b);
    store_halves<kHalf>(at + 2 * kStep, g[i].c);
    store_halves<kHalf>(at + 3 * kStep, g[i].d);
  }
}

}  // namespace

[[gnu::target("avx2")]] void argon2_compress_avx2(const Argon2Block& prev,
                                                  const Argon2Block& ref, Argon2Block& next,
                                                  bool with_xor) {
  Argon2Block r;
  Argon2Block z;
  for (int k = 0; k < 128; k += 4) {
    __m256i x = _mm256_xor_si256(load(prev.v + k), load(ref.v + k));
    store(r.v + k, x);
    if (with_xor) x = _mm256_xor_si256(x, load(next.v + k));
    store(z.v + k, x);
  }
  for (int row = 0; row < 8; row += 2) round_pair_at<2, 16>(r.v + 16 * row);
  for (int col = 0; col < 8; col += 2) round_pair_at<16, 2>(r.v + 2 * col);
  for (int k = 0; k < 128; k += 4) {
    store(next.v + k, _mm256_xor_si256(load(z.v + k), load(r.v + k)));
  }
}

}  // namespace vova::detail

#endif
