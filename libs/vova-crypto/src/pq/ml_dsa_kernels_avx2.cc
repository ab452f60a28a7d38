// The vector builds of the ML-DSA kernels: eight coefficients per 256-bit vector, the same
// Montgomery, reduction and rounding steps as the portable build, so the results are
// identical integers. The code is compiled twice, for AVX2 and for AVX-512 (whose encodings
// of the same instructions have more registers); each is chosen only when the processor
// runs it. No branch or memory index depends on a coefficient, except in rejection sampling,
// which sees only public data.
#include "pq/ml_dsa_kernels.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#include <array>

#define VOVA_VECTOR [[gnu::target("avx2,popcnt"), gnu::always_inline]] inline

namespace vova::pq {
namespace {

// The last three layers of the forward transform (the first three of the inverse) pair
// coefficients inside one vector. Each is done on the 16 coefficients of two vectors v0, v1,
// regrouped so that lane p of x pairs with lane p of y; these are the offsets, within the
// 16, of the coefficient that lane p of x holds.
constexpr int kSmallLayers = 3;  // butterfly distances 4, 2, 1
constexpr int kLaneOffsets[kSmallLayers][8] = {
    {0, 1, 2, 3, 8, 9, 10, 11},  // x = low halves of v0 and v1
    {0, 1, 8, 9, 4, 5, 12, 13},  // x = low 64-bit words of each 128-bit lane
    {0, 2, 8, 10, 4, 6, 12, 14},  // x = even coefficients
};

struct LaneZetas {
  alignas(32) int32_t v[kSmallLayers][16][8];  // [layer][pair of vectors][lane]
};

// The zeta each lane needs in the small layers: the block of a coefficient at distance len
// is its index / (2 len); the forward transform numbers blocks from 128 / len upwards, the
// inverse from 256 / len - 1 downwards and negates.
constexpr LaneZetas make_lane_zetas(bool inverse) {
  LaneZetas t{};
  for (int layer = 0; layer < kSmallLayers; ++layer) {
    const int len = 4 >> layer;
    for (int m = 0; m < 16; ++m) {
      for (int p = 0; p < 8; ++p) {
        const int block = (16 * m + kLaneOffsets[layer][p]) / (2 * len);
        t.v[layer][m][p] = inverse ? -kMlDsaZetas[256 / len - 1 - block]
                                   : kMlDsaZetas[128 / len + block];
      }
    }
  }
  return t;
}

constexpr LaneZetas kForwardLaneZetas = make_lane_zetas(false);
constexpr LaneZetas kInverseLaneZetas = make_lane_zetas(true);

VOVA_VECTOR __m256i load(const int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
VOVA_VECTOR void store(int32_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Montgomery reduction of 64-bit values: even lanes' products in `even`, odd lanes' in
// `odd` (both in the low-lane positions that _mm256_mul_epi32 produces). Per lane this is
// (x - t q) >> 32 with t = low32(x) * q^-1, as in montgomery_reduce.
VOVA_VECTOR __m256i reduce_products(__m256i even, __m256i odd) {
  const __m256i q = _mm256_set1_epi32(kMlDsaQ);
  const __m256i q_inv = _mm256_set1_epi32(static_cast<int32_t>(kMlDsaQInv));
  even = _mm256_sub_epi64(even, _mm256_mul_epi32(_mm256_mul_epi32(even, q_inv), q));
  odd = _mm256_sub_epi64(odd, _mm256_mul_epi32(_mm256_mul_epi32(odd, q_inv), q));
  return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xaa);
}

VOVA_VECTOR __m256i mont_mul(__m256i a, __m256i b) {
  const __m256i even = _mm256_mul_epi32(a, b);
  const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
  return reduce_products(even, odd);
}

template <bool kInverse>
VOVA_VECTOR void butterfly(__m256i& x, __m256i& y, __m256i zeta) {
  if constexpr (kInverse) {  // Gentleman-Sande
    const __m256i t = x;
    x = _mm256_add_epi32(t, y);
    y = mont_mul(_mm256_sub_epi32(t, y), zeta);
  } else {  // Cooley-Tukey
    const __m256i t = mont_mul(y, zeta);
    y = _mm256_sub_epi32(x, t);
    x = _mm256_add_epi32(x, t);
  }
}

// One small layer on v0, v1: regroup into x, y as kLaneOffsets says, butterfly, undo.
template <bool kInverse>
VOVA_VECTOR void small_layer(int layer, __m256i& v0, __m256i& v1, const int32_t* zetas) {
  const __m256i zeta = load(zetas);
  __m256i x, y;
  switch (layer) {
    case 0:
      x = _mm256_permute2x128_si256(v0, v1, 0x20);
      y = _mm256_permute2x128_si256(v0, v1, 0x31);
      butterfly<kInverse>(x, y, zeta);
      v0 = _mm256_permute2x128_si256(x, y, 0x20);
      v1 = _mm256_permute2x128_si256(x, y, 0x31);
      break;
    case 1:
      x = _mm256_unpacklo_epi64(v0, v1);
      y = _mm256_unpackhi_epi64(v0, v1);
      butterfly<kInverse>(x, y, zeta);
      v0 = _mm256_unpacklo_epi64(x, y);
      v1 = _mm256_unpackhi_epi64(x, y);
      break;
    default:
      x = _mm256_castps_si256(
          _mm256_shuffle_ps(_mm256_castsi256_ps(v0), _mm256_castsi256_ps(v1), 0x88));
      y = _mm256_castps_si256(
          _mm256_shuffle_ps(_mm256_castsi256_ps(v0), _mm256_castsi256_ps(v1), 0xdd));
      butterfly<kInverse>(x, y, zeta);
      v0 = _mm256_unpacklo_epi32(x, y);
      v1 = _mm256_unpackhi_epi32(x, y);
      break;
  }
}

// The layers with butterfly distance 8 and more, on whole vectors with one zeta per block.
template <bool kInverse>
VOVA_VECTOR void wide_layer(int32_t* a, int len) {
  for (int start = 0, block = 0; start < kMlDsaN; start += 2 * len, ++block) {
    const __m256i zeta = _mm256_set1_epi32(kInverse ? -kMlDsaZetas[256 / len - 1 - block]
                                                    : kMlDsaZetas[128 / len + block]);
    for (int j = start; j < start + len; j += 8) {
      __m256i x = load(a + j), y = load(a + j + len);
      butterfly<kInverse>(x, y, zeta);
      store(a + j, x);
      store(a + j + len, y);
    }
  }
}

VOVA_VECTOR void ntt_body(Poly& p) {
  for (int len = 128; len >= 8; len >>= 1) wide_layer<false>(p.c, len);
  for (int m = 0; m < 16; ++m) {
    __m256i v0 = load(p.c + 16 * m), v1 = load(p.c + 16 * m + 8);
    for (int layer = 0; layer < kSmallLayers; ++layer) {
      small_layer<false>(layer, v0, v1, kForwardLaneZetas.v[layer][m]);
    }
    store(p.c + 16 * m, v0);
    store(p.c + 16 * m + 8, v1);
  }
}

VOVA_VECTOR void inv_ntt_body(Poly& p) {
  for (int m = 0; m < 16; ++m) {
    __m256i v0 = load(p.c + 16 * m), v1 = load(p.c + 16 * m + 8);
    for (int layer = kSmallLayers - 1; layer >= 0; --layer) {
      small_layer<true>(layer, v0, v1, kInverseLaneZetas.v[layer][m]);
    }
    store(p.c + 16 * m, v0);
    store(p.c + 16 * m + 8, v1);
  }
  for (int len = 8; len < kMlDsaN; len <<= 1) wide_layer<true>(p.c, len);
  const __m256i scale = _mm256_set1_epi32(kMlDsaInverseScale);
  for (int i = 0; i < kMlDsaN; i += 8) store(p.c + i, mont_mul(load(p.c + i), scale));
}

VOVA_VECTOR void pointwise_accumulate_body(const Poly* a, const Poly* b, int n, Poly& out,
                                         const Poly* sub, const Poly* sub_by) {
  for (int i = 0; i < kMlDsaN; i += 8) {
    __m256i even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
    for (int j = 0; j < n; ++j) {
      const __m256i x = load(a[j].c + i), y = load(b[j].c + i);
      even = _mm256_add_epi64(even, _mm256_mul_epi32(x, y));
      odd = _mm256_add_epi64(
          odd, _mm256_mul_epi32(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(y, 32)));
    }
    if (sub) {
      const __m256i x = load(sub->c + i), y = load(sub_by->c + i);
      even = _mm256_sub_epi64(even, _mm256_mul_epi32(x, y));
      odd = _mm256_sub_epi64(
          odd, _mm256_mul_epi32(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(y, 32)));
    }
    store(out.c + i, reduce_products(even, odd));
  }
}

VOVA_VECTOR void pointwise_multiply_body(const Poly& a, const Poly& b, Poly& out) {
  for (int i = 0; i < kMlDsaN; i += 8) store(out.c + i, mont_mul(load(a.c + i), load(b.c + i)));
}

// Coefficient-wise steps. reduce32, caddq and decompose are those of ml_dsa_poly.h, lane
// by lane; multiplications by constants keep to 32 bits as there.
VOVA_VECTOR __m256i splat(int32_t x) { return _mm256_set1_epi32(x); }

VOVA_VECTOR __m256i reduce32(__m256i a) {
  const __m256i t = _mm256_srai_epi32(_mm256_add_epi32(a, splat(1 << 22)), 23);
  return _mm256_sub_epi32(a, _mm256_mullo_epi32(t, splat(kMlDsaQ)));
}

VOVA_VECTOR __m256i caddq(__m256i a) {
  return _mm256_add_epi32(a, _mm256_and_si256(_mm256_srai_epi32(a, 31), splat(kMlDsaQ)));
}

VOVA_VECTOR void decompose(__m256i r, __m256i& r1, __m256i& r0) {
  __m256i high = _mm256_srai_epi32(_mm256_add_epi32(r, splat(127)), 7);
  high = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_mullo_epi32(high, splat(1025)), splat(1 << 21)), 22);
  high = _mm256_and_si256(high, splat(15));
  __m256i low = _mm256_sub_epi32(r, _mm256_mullo_epi32(high, splat(2 * kMlDsaGamma2)));
  const __m256i wrapped = _mm256_srai_epi32(_mm256_sub_epi32(splat((kMlDsaQ - 1) / 2), low), 31);
  low = _mm256_sub_epi32(low, _mm256_and_si256(wrapped, splat(kMlDsaQ)));
  r1 = high;
  r0 = low;
}

VOVA_VECTOR __m256i high_bits_of(__m256i r) {
  __m256i r1, r0;
  decompose(r, r1, r0);
  return r1;
}

VOVA_VECTOR void power2round_body(Poly& t, const Poly& s2, Poly& t1) {
  for (int i = 0; i < kMlDsaN; i += 8) {
    const __m256i r = caddq(reduce32(_mm256_add_epi32(load(t.c + i), load(s2.c + i))));
    const __m256i high =
        _mm256_srai_epi32(_mm256_add_epi32(r, splat((1 << (kMlDsaDroppedBits - 1)) - 1)),
                          kMlDsaDroppedBits);
    store(t1.c + i, high);
    store(t.c + i, _mm256_sub_epi32(r, _mm256_slli_epi32(high, kMlDsaDroppedBits)));
  }
}

VOVA_VECTOR void high_bits_body(Poly& w, Poly& w1) {
  for (int i = 0; i < kMlDsaN; i += 8) {
    const __m256i r = caddq(load(w.c + i));
    store(w.c + i, r);
    store(w1.c + i, high_bits_of(r));
  }
}

VOVA_VECTOR void subtract_low_bits_body(const Poly& w, Poly& r, Poly& low) {
  for (int i = 0; i < kMlDsaN; i += 8) {
    const __m256i x = caddq(reduce32(_mm256_sub_epi32(load(w.c + i), load(r.c + i))));
    __m256i r1, r0;
    decompose(x, r1, r0);
    store(r.c + i, x);
    store(low.c + i, r0);
  }
}

VOVA_VECTOR void add_reduce_body(Poly& a, const Poly& b) {
  for (int i = 0; i < kMlDsaN; i += 8) {
    store(a.c + i, reduce32(_mm256_add_epi32(load(a.c + i), load(b.c + i))));
  }
}

VOVA_VECTOR void reduce_body(Poly& a) {
  for (int i = 0; i < kMlDsaN; i += 8) store(a.c + i, reduce32(load(a.c + i)));
}

// Thirty-two values in [0, 128) as bytes, in order. The two packs work within 128-bit
// halves, which leaves the 4-byte groups in the order 0, 2, 4, 6, 1, 3, 5, 7 of the wanted
// one; one permutation restores it.
VOVA_VECTOR __m256i bytes_of(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i bytes = _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
  return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Thirty-two flags of 0 or 1 per step.
VOVA_VECTOR int make_hints_body(const Poly& r, const Poly& ct0, uint8_t hints[kMlDsaN]) {
  const __m256i one = splat(1);
  __m256i count = _mm256_setzero_si256();
  for (int i = 0; i < kMlDsaN; i += 32) {
    __m256i flags[4];
    for (int v = 0; v < 4; ++v) {
      const __m256i x = load(r.c + i + 8 * v);
      const __m256i moved = caddq(reduce32(_mm256_add_epi32(x, load(ct0.c + i + 8 * v))));
      const __m256i same = _mm256_cmpeq_epi32(high_bits_of(moved), high_bits_of(x));
      flags[v] = _mm256_andnot_si256(same, one);
      count = _mm256_add_epi32(count, flags[v]);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(hints + i),
                        bytes_of(flags[0], flags[1], flags[2], flags[3]));
  }
  const __m128i half =
      _mm_add_epi32(_mm256_castsi256_si128(count), _mm256_extracti128_si256(count, 1));
  const __m128i pair = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4e));
  return _mm_cvtsi128_si32(_mm_add_epi32(pair, _mm_shuffle_epi32(pair, 0xb1)));
}

// UseHint: where the hint is set, r1 moves by +1 when r0 > 0 and by -1 otherwise, mod 16.
VOVA_VECTOR void use_hints_body(Poly& w, const uint8_t hints[kMlDsaN]) {
  const __m256i zero = _mm256_setzero_si256();
  for (int i = 0; i < kMlDsaN; i += 8) {
    const __m256i hint = _mm256_cvtepu8_epi32(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(hints + i)));
    __m256i r1, r0;
    decompose(caddq(load(w.c + i)), r1, r0);
    const __m256i positive = _mm256_cmpgt_epi32(r0, zero);  // -1 or 0
    const __m256i step = _mm256_sub_epi32(splat(-1), _mm256_add_epi32(positive, positive));
    const __m256i moved = _mm256_and_si256(step, _mm256_cmpgt_epi32(hint, zero));
    store(w.c + i, _mm256_and_si256(_mm256_add_epi32(r1, moved), splat(15)));
  }
}

// Sixty-four coefficients of 4 bits per step: narrowed to bytes, then each pair of bytes
// joined into one (the first in the low half) and the two halves' results put in order.
VOVA_VECTOR void pack_w1_body(const Poly& w1, uint8_t* out) {
  const __m256i low_then_high = _mm256_set1_epi16(0x1001);  // byte weights 1 and 16
  for (int i = 0; i < kMlDsaN; i += 64, out += 32) {
    __m256i pairs[2];
    for (int h = 0; h < 2; ++h) {
      const int32_t* c = w1.c + i + 32 * h;
      pairs[h] = _mm256_maddubs_epi16(bytes_of(load(c), load(c + 8), load(c + 16), load(c + 24)),
                                      low_then_high);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(pairs[0], pairs[1]), 0xd8));
  }
}

// Eight coefficients of 20 bits per 20-byte group: coefficient j starts at bit 20 j, so the
// low four at bytes 0, 2, 5, 7 and the high four at 10, 12, 15, 17 (shifted 0 or 4 bits). The
// high four are read from the group's bytes 4..19, so no load passes the group's end.
VOVA_VECTOR void unpack_z_body(const uint8_t* in, Poly& z) {
  const __m256i gather = _mm256_setr_epi8(0, 1, 2, -1, 2, 3, 4, -1, 5, 6, 7, -1, 7, 8, 9, -1,  //
                                          6, 7, 8, -1, 8, 9, 10, -1, 11, 12, 13, -1, 13, 14,
                                          15, -1);
  const __m256i shifts = _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4);
  for (int i = 0; i < kMlDsaN; i += 8, in += 20) {
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4)), 1);
    const __m256i c = _mm256_and_si256(
        _mm256_srlv_epi32(_mm256_shuffle_epi8(bytes, gather), shifts), splat((1 << 20) - 1));
    store(z.c + i, _mm256_sub_epi32(splat(kMlDsaGamma1), c));
  }
}

// Sixteen coefficients of 10 bits per 20-byte chunk: coefficient j starts at bit 10 j, so
// each is two bytes shifted by 0, 2, 4 or 6 bits. The first eight are read from the chunk's
// bytes 0..15, the second eight from 4..19, so no load passes the chunk's end.
VOVA_VECTOR void unpack_t1_body(const uint8_t* in, Poly& t1) {
  const __m256i first = _mm256_setr_epi8(0, 1, -1, -1, 1, 2, -1, -1, 2, 3, -1, -1, 3, 4, -1, -1,  //
                                         5, 6, -1, -1, 6, 7, -1, -1, 7, 8, -1, -1, 8, 9, -1, -1);
  const __m256i second = _mm256_setr_epi8(
      6, 7, -1, -1, 7, 8, -1, -1, 8, 9, -1, -1, 9, 10, -1, -1,  //
      11, 12, -1, -1, 12, 13, -1, -1, 13, 14, -1, -1, 14, 15, -1, -1);
  const __m256i shifts = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  const __m256i mask = splat((1 << 10) - 1);
  for (int i = 0; i < kMlDsaN; i += 16, in += 20) {
    const __m256i low =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
    const __m256i high =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4)));
    store(t1.c + i,
          _mm256_and_si256(_mm256_srlv_epi32(_mm256_shuffle_epi8(low, first), shifts), mask));
    store(t1.c + i + 8,
          _mm256_and_si256(_mm256_srlv_epi32(_mm256_shuffle_epi8(high, second), shifts), mask));
  }
}

// Sixteen coefficients of 10 bits into 20 bytes per step: each 64-bit word joins its two
// coefficients into 20 bits, each 128-bit half its two words into 5 bytes, and byte
// shuffles lay the four halves' 5 bytes end to end.
VOVA_VECTOR void pack_t1_body(const Poly& t1, uint8_t* out) {
  const __m256i low20 = _mm256_set1_epi64x((1 << 20) - 1);
  const __m128i at0 = _mm_setr_epi8(0, 1, 2, 3, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i at5 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 1, 2, 3, 4, -1, -1, -1, -1, -1, -1);
  const __m128i at10 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 4, -1);
  const __m128i at15 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0);
  for (int i = 0; i < kMlDsaN; i += 16, out += 20) {
    __m128i halves[4];
    for (int v = 0; v < 2; ++v) {
      const __m256i c = load(t1.c + i + 8 * v);
      const __m256i pairs = _mm256_and_si256(_mm256_or_si256(c, _mm256_srli_epi64(c, 22)), low20);
      const __m256i fives =
          _mm256_or_si256(pairs, _mm256_slli_epi64(_mm256_bsrli_epi128(pairs, 8), 20));
      halves[2 * v] = _mm256_castsi256_si128(fives);
      halves[2 * v + 1] = _mm256_extracti128_si256(fives, 1);
    }
    const __m128i head = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(halves[0], at0), _mm_shuffle_epi8(halves[1], at5)),
        _mm_or_si128(_mm_shuffle_epi8(halves[2], at10), _mm_shuffle_epi8(halves[3], at15)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), head);
    const int32_t tail = _mm_cvtsi128_si32(_mm_bsrli_si128(halves[3], 1));
    __builtin_memcpy(out + 16, &tail, 4);
  }
}

// Eight coefficients, stored as gamma1 - z in 20 bits, into 20 bytes per step: each 64-bit
// word joins its two into 5 bytes, and byte shuffles lay the four words end to end.
VOVA_VECTOR void pack_z_body(const Poly& z, uint8_t* out) {
  const __m256i low32 = _mm256_set1_epi64x(0xffffffff);
  const __m128i low_words = _mm_setr_epi8(0, 1, 2, 3, 4, 8, 9, 10, 11, 12, -1, -1, -1, -1, -1, -1);
  const __m128i high_words =
      _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 4, 8);
  const __m128i high_rest =
      _mm_setr_epi8(9, 10, 11, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  for (int i = 0; i < kMlDsaN; i += 8, out += 20) {
    const __m256i c = _mm256_sub_epi32(splat(kMlDsaGamma1), load(z.c + i));
    const __m256i words = _mm256_or_si256(_mm256_and_si256(c, low32),
                                          _mm256_srli_epi64(_mm256_andnot_si256(low32, c), 12));
    const __m128i low = _mm256_castsi256_si128(words), high = _mm256_extracti128_si256(words, 1);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        _mm_or_si128(_mm_shuffle_epi8(low, low_words), _mm_shuffle_epi8(high, high_words)));
    const int32_t tail = _mm_cvtsi128_si32(_mm_shuffle_epi8(high, high_rest));
    __builtin_memcpy(out + 16, &tail, 4);
  }
}

// Every coefficient is looked at; only the final answer is revealed.
VOVA_VECTOR bool norm_reaches_body(const Poly& p, int32_t bound) {
  const __m256i limit = splat(bound - 1);
  __m256i reached = _mm256_setzero_si256();
  for (int i = 0; i < kMlDsaN; i += 8) {
    reached = _mm256_or_si256(reached, _mm256_cmpgt_epi32(_mm256_abs_epi32(load(p.c + i)), limit));
  }
  return !_mm256_testz_si256(reached, reached);
}

// For each 8-bit mask of accepted lanes, the lanes to gather to the front, in order.
constexpr std::array<uint64_t, 256> make_compact_indices() {
  std::array<uint64_t, 256> t{};
  for (int mask = 0; mask < 256; ++mask) {
    int n = 0;
    for (int lane = 0; lane < 8; ++lane) {
      if (mask & (1 << lane)) t[mask] |= uint64_t(lane) << (8 * n++);
    }
  }
  return t;
}
constexpr std::array<uint64_t, 256> kCompactIndices = make_compact_indices();

// Eight triples from 24 bytes per step: bytes 0..11 into the low 128 bits and 12..23 into
// the high ones, each triple into a 32-bit lane. A step writes eight lanes, so it runs only
// while eight more coefficients fit; the rest of the input goes to the portable loop.
VOVA_VECTOR int take_uniform_body(const uint8_t* bytes, size_t size, int count, Poly& out) {
  const __m256i triples = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                           4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15,
                                           -1);
  size_t pos = 0;
  for (; count <= kMlDsaN - 8 && pos + 32 <= size; pos += 24) {
    const __m256i words = _mm256_permute4x64_epi64(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + pos)), 0x94);  // 0, 1, 1, 2
    const __m256i candidates =
        _mm256_and_si256(_mm256_shuffle_epi8(words, triples), splat((1 << 23) - 1));
    const unsigned mask = static_cast<unsigned>(_mm256_movemask_ps(
        _mm256_castsi256_ps(_mm256_cmpgt_epi32(splat(kMlDsaQ), candidates))));
    const __m256i indices = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(
        static_cast<long long>(kCompactIndices[mask])));
    store(out.c + count, _mm256_permutevar8x32_epi32(candidates, indices));
    count += __builtin_popcount(mask);
  }
  return take_uniform_portable(bytes + pos, size - pos, count, out);
}

// Eight half-bytes from four bytes per step, low half first, each into a 32-bit lane; those
// below 9 (eta 4) or 15 (eta 2) are mapped to eta - (b mod (2 eta + 1)) and gathered to the
// front as take_uniform does. The index into the gathering table follows the secret stream,
// but which half-bytes are rejected says nothing about the accepted ones.
VOVA_VECTOR int take_bounded_body(int eta, const uint8_t* bytes, size_t size, int count,
                                  Poly& out) {
  const __m128i doubled = _mm_setr_epi8(0, 0, 1, 1, 2, 2, 3, 3, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i shifts = _mm256_setr_epi32(0, 4, 0, 4, 0, 4, 0, 4);
  const __m256i limit = splat(eta == 2 ? 15 : 9);
  size_t pos = 0;
  for (; count <= kMlDsaN - 8 && pos + 4 <= size; pos += 4) {
    int32_t word;
    __builtin_memcpy(&word, bytes + pos, 4);
    const __m256i halves = _mm256_and_si256(
        _mm256_srlv_epi32(_mm256_cvtepu8_epi32(_mm_shuffle_epi8(_mm_cvtsi32_si128(word), doubled)),
                          shifts),
        splat(15));
    __m256i value;
    if (eta == 2) {  // b mod 5 as b - 5 ((205 b) >> 10)
      const __m256i quotient = _mm256_srli_epi32(_mm256_mullo_epi32(halves, splat(205)), 10);
      value = _mm256_sub_epi32(splat(2), _mm256_sub_epi32(
                                              halves, _mm256_mullo_epi32(quotient, splat(5))));
    } else {
      value = _mm256_sub_epi32(splat(4), halves);
    }
    const unsigned mask = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(limit, halves))));
    const __m256i indices = _mm256_cvtepu8_epi32(
        _mm_cvtsi64_si128(static_cast<long long>(kCompactIndices[mask])));
    store(out.c + count, _mm256_permutevar8x32_epi32(value, indices));
    count += __builtin_popcount(mask);
  }
  return take_bounded_portable(eta, bytes + pos, size - pos, count, out);
}

// One build of every kernel for the instruction set isa, as the table <name>::kKernels.
#define VOVA_ML_DSA_BUILD(name, isa)                                                         \
  namespace name {                                                                           \
  [[gnu::target(isa)]] void ntt(Poly& p) { ntt_body(p); }                                    \
  [[gnu::target(isa)]] void inv_ntt(Poly& p) { inv_ntt_body(p); }                            \
  [[gnu::target(isa)]] void pointwise_accumulate(const Poly* a, const Poly* b, int n,         \
                                                 Poly& out, const Poly* sub,                 \
                                                 const Poly* sub_by) {                       \
    pointwise_accumulate_body(a, b, n, out, sub, sub_by);                                    \
  }                                                                                          \
  [[gnu::target(isa)]] void pointwise_multiply(const Poly& a, const Poly& b, Poly& out) {    \
    pointwise_multiply_body(a, b, out);                                                      \
  }                                                                                          \
  [[gnu::target(isa)]] int take_uniform(const uint8_t* bytes, size_t size, int count,        \
                                        Poly& out) {                                         \
    return take_uniform_body(bytes, size, count, out);                                       \
  }                                                                                          \
  [[gnu::target(isa)]] int take_bounded(int eta, const uint8_t* bytes, size_t size,          \
                                        int count, Poly& out) {                              \
    return take_bounded_body(eta, bytes, size, count, out);                                  \
  }                                                                                          \
  [[gnu::target(isa)]] void power2round(Poly& t, const Poly& s2, Poly& t1) {                 \
    power2round_body(t, s2, t1);                                                             \
  }                                                                                          \
  [[gnu::target(isa)]] void high_bits(Poly& w, Poly& w1) { high_bits_body(w, w1); }          \
  [[gnu::target(isa)]] void subtract_low_bits(const Poly& w, Poly& r, Poly& low) {           \
    subtract_low_bits_body(w, r, low);                                                       \
  }                                                                                          \
  [[gnu::target(isa)]] void add_reduce(Poly& a, const Poly& b) { add_reduce_body(a, b); }    \
  [[gnu::target(isa)]] void reduce(Poly& a) { reduce_body(a); }                              \
  [[gnu::target(isa)]] int make_hints(const Poly& r, const Poly& ct0, uint8_t* hints) {      \
    return make_hints_body(r, ct0, hints);                                                   \
  }                                                                                          \
  [[gnu::target(isa)]] void use_hints(Poly& w, const uint8_t* hints) {                       \
    use_hints_body(w, hints);                                                                \
  }                                                                                          \
  [[gnu::target(isa)]] bool norm_reaches(const Poly& p, int32_t bound) {                     \
    return norm_reaches_body(p, bound);                                                      \
  }                                                                                          \
  [[gnu::target(isa)]] void pack_t1(const Poly& t1, uint8_t* out) { pack_t1_body(t1, out); } \
  [[gnu::target(isa)]] void unpack_t1(const uint8_t* in, Poly& t1) {                         \
    unpack_t1_body(in, t1);                                                                  \
  }                                                                                          \
  [[gnu::target(isa)]] void pack_z(const Poly& z, uint8_t* out) { pack_z_body(z, out); }     \
  [[gnu::target(isa)]] void unpack_z(const uint8_t* in, Poly& z) { unpack_z_body(in, z); }   \
  [[gnu::target(isa)]] void pack_w1(const Poly& w1, uint8_t* out) { pack_w1_body(w1, out); } \
  constexpr MlDsaKernels kKernels = {                                                        \
      #name,        ntt,        inv_ntt,          pointwise_accumulate, pointwise_multiply,  \
      take_uniform, take_bounded, power2round,    high_bits,            subtract_low_bits,   \
      add_reduce,                                                                            \
      reduce,       make_hints, use_hints,        norm_reaches,         pack_t1,             \
      unpack_t1,    pack_z,     unpack_z,         pack_w1,                                   \
  };                                                                                         \
  }

VOVA_ML_DSA_BUILD(avx2, "avx2,popcnt")
VOVA_ML_DSA_BUILD(avx512, "avx2,popcnt,avx512f,avx512vl")

}  // namespace

const MlDsaKernels* ml_dsa_avx2_kernels() {
  __builtin_cpu_init();  // the answer may be wanted before the runtime's own initialisation
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") ? &avx2::kKernels
                                                                           : nullptr;
}

const MlDsaKernels* ml_dsa_avx512_kernels() {
  return ml_dsa_avx2_kernels() != nullptr && __builtin_cpu_supports("avx512f") &&
                 __builtin_cpu_supports("avx512vl")
             ? &avx512::kKernels
             : nullptr;
}

}  // namespace vova::pq

#else

namespace vova::pq {
const MlDsaKernels* ml_dsa_avx2_kernels() { return nullptr; }
const MlDsaKernels* ml_dsa_avx512_kernels() { return nullptr; }
}  // namespace vova::pq

#endif
