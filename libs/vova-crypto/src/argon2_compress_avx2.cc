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

VOVA_AVX2 void mix(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  a = blamka(a, b);
  d = rotr32(_mm256_xor_si256(d, a));
  c = blamka(c, d);
  b = rotr24(_mm256_xor_si256(b, c));
  a = blamka(a, b);
  d = rotr16(_mm256_xor_si256(d, a));
  c = blamka(c, d);
  b = rotr63(_mm256_xor_si256(b, c));
}

// One BLAKE2b round without message: columns, then diagonals brought into columns by
// rotating rows b, c and d.
VOVA_AVX2 void round(__m256i& a, __m256i& b, __m256i& c, __m256i& d) {
  mix(a, b, c, d);
  b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(0, 3, 2, 1));
  c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
  d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(2, 1, 0, 3));
  mix(a, b, c, d);
  b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(2, 1, 0, 3));
  c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
  d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(0, 3, 2, 1));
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

template <int kHalf>
VOVA_AVX2 void round_at(uint64_t* w) {
  constexpr int kStep = 2 * kHalf;
  __m256i a = load_halves<kHalf>(w), b = load_halves<kHalf>(w + kStep);
  __m256i c = load_halves<kHalf>(w + 2 * kStep), d = load_halves<kHalf>(w + 3 * kStep);
  round(a, b, c, d);
  store_halves<kHalf>(w, a);
  store_halves<kHalf>(w + kStep, b);
  store_halves<kHalf>(w + 2 * kStep, c);
  store_halves<kHalf>(w + 3 * kStep, d);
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
  for (int row = 0; row < 8; ++row) round_at<2>(r.v + 16 * row);
  for (int col = 0; col < 8; ++col) round_at<16>(r.v + 2 * col);
  for (int k = 0; k < 128; k += 4) {
    store(next.v + k, _mm256_xor_si256(load(z.v + k), load(r.v + k)));
  }
}

}  // namespace vova::detail

#endif
