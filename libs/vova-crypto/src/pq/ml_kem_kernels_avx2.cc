// The vector builds of the ML-KEM kernels: sixteen 16-bit coefficients per 256-bit vector,
// with the same Montgomery and Barrett steps as the portable build, so the results are
// identical integers. The code is compiled twice, for AVX2 and for AVX-512 (whose encodings
// of the same instructions have more registers); both are chosen only when the processor
// runs them. No branch or memory index depends on a coefficient, except in rejection
// sampling, which sees only public data.
#include "pq/ml_kem_kernels.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "vova/crypto/secure.h"

#define VOVA_VECTOR [[gnu::target("avx2,popcnt"), gnu::always_inline]] inline

namespace vova::pq::ml_kem_internal {
namespace {

using V = __m256i;
constexpr int kLanes = 16;
constexpr int kVectors = kN / kLanes;

constexpr int16_t qinv_of(int16_t zeta) { return static_cast<int16_t>(zeta * kQInv); }

VOVA_VECTOR V load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
VOVA_VECTOR void store(int16_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
VOVA_VECTOR V splat(int16_t x) { return _mm256_set1_epi16(x); }

// a·b·2^-16 mod q given b·q^-1 mod 2^16, as the portable fqmul: the high halves of a·b and
// t·q differ by the result, with t = a·(b·q^-1) mod 2^16.
VOVA_VECTOR V fqmul(V a, V b, V b_qinv) {
  const V t = _mm256_mullo_epi16(a, b_qinv);
  return _mm256_sub_epi16(_mm256_mulhi_epi16(a, b), _mm256_mulhi_epi16(t, splat(kQ)));
}

VOVA_VECTOR V fqmul_const(V a, int16_t b) { return fqmul(a, splat(b), splat(qinv_of(b))); }

// The centred representative: a - round(a·v / 2^26)·q, the rounding as (hi + 2^9) >> 10.
VOVA_VECTOR V barrett(V a) {
  const V hi = _mm256_mulhi_epi16(a, splat(kBarrettV));
  const V t = _mm256_srai_epi16(_mm256_add_epi16(hi, splat(1 << 9)), 10);
  return _mm256_sub_epi16(a, _mm256_mullo_epi16(t, splat(kQ)));
}

// (-q, q) to [0, q).
VOVA_VECTOR V to_unsigned(V a) {
  return _mm256_add_epi16(a, _mm256_and_si256(_mm256_srai_epi16(a, 15), splat(kQ)));
}

// ---------------------------------------------------------------------------------------
// Transforms

// The butterfly distances 8, 4 and 2 pair coefficients inside one vector. Each such layer
// works on the 32 coefficients of two vectors v0, v1, regrouped into x and y so that lane p
// of x pairs with lane p of y; these are the offsets, within the 32, of the coefficient that
// lane p of x holds.
constexpr int kSmallLayers = 3;  // distances 8, 4, 2
constexpr int kLaneOffsets[kSmallLayers][kLanes] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23},    // low 128 bits of each
    {0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11, 24, 25, 26, 27},  // even 64-bit words
    {0, 1, 4, 5, 16, 17, 20, 21, 8, 9, 12, 13, 24, 25, 28, 29},  // even 32-bit words
};

struct LaneZetas {
  alignas(32) int16_t zeta[kSmallLayers][kVectors / 2][kLanes];
  alignas(32) int16_t qinv[kSmallLayers][kVectors / 2][kLanes];
};

// The ζ each lane needs in the small layers: the block of a coefficient at distance len is
// its index / (2 len); the forward transform numbers blocks from 128 / len upwards, the
// inverse from 256 / len - 1 downwards.
constexpr LaneZetas make_lane_zetas(bool inverse) {
  LaneZetas t{};
  for (int layer = 0; layer < kSmallLayers; ++layer) {
    const int len = 8 >> layer;
    for (int m = 0; m < kVectors / 2; ++m) {
      for (int p = 0; p < kLanes; ++p) {
        const int block = (2 * kLanes * m + kLaneOffsets[layer][p]) / (2 * len);
        const int16_t z = inverse ? kZetas[256 / len - 1 - block] : kZetas[128 / len + block];
        t.zeta[layer][m][p] = z;
        t.qinv[layer][m][p] = qinv_of(z);
      }
    }
  }
  return t;
}

constexpr LaneZetas kForwardLaneZetas = make_lane_zetas(false);
constexpr LaneZetas kInverseLaneZetas = make_lane_zetas(true);

template <bool kInverse, bool kReduce = false>
VOVA_VECTOR void butterfly(V& x, V& y, V zeta, V zeta_qinv) {
  if constexpr (kInverse) {  // Gentleman-Sande
    const V t = x;
    const V sum = _mm256_add_epi16(t, y);
    x = kReduce ? barrett(sum) : sum;
    y = fqmul(_mm256_sub_epi16(y, t), zeta, zeta_qinv);
  } else {  // Cooley-Tukey
    const V t = fqmul(y, zeta, zeta_qinv);
    y = _mm256_sub_epi16(x, t);
    x = _mm256_add_epi16(x, t);
  }
}

// One small layer on v0, v1: regroup into x, y as kLaneOffsets says, butterfly, undo.
template <int kLayer, bool kInverse, bool kReduce = false>
VOVA_VECTOR void small_layer(V& v0, V& v1, const LaneZetas& zetas, int m) {
  const V zeta = load(zetas.zeta[kLayer][m]), zeta_qinv = load(zetas.qinv[kLayer][m]);
  V x, y;
  if constexpr (kLayer == 0) {
    x = _mm256_permute2x128_si256(v0, v1, 0x20);
    y = _mm256_permute2x128_si256(v0, v1, 0x31);
    butterfly<kInverse, kReduce>(x, y, zeta, zeta_qinv);
    v0 = _mm256_permute2x128_si256(x, y, 0x20);
    v1 = _mm256_permute2x128_si256(x, y, 0x31);
  } else if constexpr (kLayer == 1) {
    x = _mm256_unpacklo_epi64(v0, v1);
    y = _mm256_unpackhi_epi64(v0, v1);
    butterfly<kInverse, kReduce>(x, y, zeta, zeta_qinv);
    v0 = _mm256_unpacklo_epi64(x, y);
    v1 = _mm256_unpackhi_epi64(x, y);
  } else {
    x = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(v0), _mm256_castsi256_ps(v1), 0x88));
    y = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(v0), _mm256_castsi256_ps(v1), 0xdd));
    butterfly<kInverse, kReduce>(x, y, zeta, zeta_qinv);
    v0 = _mm256_unpacklo_epi32(x, y);
    v1 = _mm256_unpackhi_epi32(x, y);
  }
}

// A layer with distance len >= 16, on whole vectors with one ζ per block.
template <int kLen, bool kInverse, bool kReduce = false>
VOVA_VECTOR void wide_layer(int16_t* a) {
  for (int start = 0, block = 0; start < kN; start += 2 * kLen, ++block) {
    const int16_t z = kInverse ? kZetas[256 / kLen - 1 - block] : kZetas[128 / kLen + block];
    const V zeta = splat(z), zeta_qinv = splat(qinv_of(z));
    for (int j = start; j < start + kLen; j += kLanes) {
      V x = load(a + j), y = load(a + j + kLen);
      butterfly<kInverse, kReduce>(x, y, zeta, zeta_qinv);
      store(a + j, x);
      store(a + j + kLen, y);
    }
  }
}

VOVA_VECTOR void ntt_body(Poly& p) {
  wide_layer<128, false>(p.c);
  wide_layer<64, false>(p.c);
  wide_layer<32, false>(p.c);
  wide_layer<16, false>(p.c);
  for (int m = 0; m < kVectors / 2; ++m) {
    V v0 = load(p.c + 32 * m), v1 = load(p.c + 32 * m + 16);
    small_layer<0, false>(v0, v1, kForwardLaneZetas, m);
    small_layer<1, false>(v0, v1, kForwardLaneZetas, m);
    small_layer<2, false>(v0, v1, kForwardLaneZetas, m);
    store(p.c + 32 * m, barrett(v0));
    store(p.c + 32 * m + 16, barrett(v1));
  }
}

// Reductions after the distances 8 and 64, as in the portable build.
VOVA_VECTOR void invntt_body(Poly& p) {
  for (int m = 0; m < kVectors / 2; ++m) {
    V v0 = load(p.c + 32 * m), v1 = load(p.c + 32 * m + 16);
    small_layer<2, true>(v0, v1, kInverseLaneZetas, m);
    small_layer<1, true>(v0, v1, kInverseLaneZetas, m);
    small_layer<0, true, true>(v0, v1, kInverseLaneZetas, m);
    store(p.c + 32 * m, v0);
    store(p.c + 32 * m + 16, v1);
  }
  wide_layer<16, true>(p.c);
  wide_layer<32, true>(p.c);
  wide_layer<64, true, true>(p.c);
  wide_layer<128, true>(p.c);
  for (int i = 0; i < kN; i += kLanes) store(p.c + i, fqmul_const(load(p.c + i), kInverseScale));
}

// ---------------------------------------------------------------------------------------
// Products in the NTT domain

// Per coefficient: 0 at even positions, ζ at 4i + 1 and -ζ at 4i + 3, ζ = kZetas[64 + i].
struct CacheZetas {
  alignas(32) int16_t zeta[kN];
  alignas(32) int16_t qinv[kN];
};
constexpr CacheZetas make_cache_zetas() {
  CacheZetas t{};
  for (int c = 1; c < kN; c += 2) {
    const int16_t z = kZetas[64 + c / 4];
    t.zeta[c] = (c % 4 == 1) ? z : static_cast<int16_t>(-z);
    t.qinv[c] = qinv_of(t.zeta[c]);
  }
  return t;
}
constexpr CacheZetas kCacheZetas = make_cache_zetas();

VOVA_VECTOR void mulcache_body(PolyCache& cache, const Poly& b) {
  for (int i = 0; i < kN; i += kLanes) {
    store(cache.c + i, fqmul(load(b.c + i), load(kCacheZetas.zeta + i), load(kCacheZetas.qinv + i)));
  }
}

// Each 32-bit word of a holds a pair (a0, a1). madd with (b0, b1·ζ) gives a0·b0 + a1·b1·ζ and
// with (b1, b0) gives a0·b1 + a1·b0: the two coefficients of the product, summed over j in 32
// bits, then Montgomery-reduced together as 16-bit halves.
VOVA_VECTOR void basemul_acc_body(Poly& r, const Poly* const* a, const Poly* b,
                                  const PolyCache* bc, int k) {
  for (int i = 0; i < kN; i += kLanes) {
    V even = _mm256_setzero_si256(), odd = _mm256_setzero_si256();
    for (int j = 0; j < k; ++j) {
      const V x = load(a[j]->c + i), y = load(b[j].c + i), cached = load(bc[j].c + i);
      const V y_cached = _mm256_blend_epi16(y, cached, 0xaa);
      const V y_swapped = _mm256_or_si256(_mm256_srli_epi32(y, 16), _mm256_slli_epi32(y, 16));
      even = _mm256_add_epi32(even, _mm256_madd_epi16(x, y_cached));
      odd = _mm256_add_epi32(odd, _mm256_madd_epi16(x, y_swapped));
    }
    // (s - t·q) >> 16 with t = s·q^-1 mod 2^16 is high(s) - high(t·q): the low halves agree.
    const V low = _mm256_blend_epi16(even, _mm256_slli_epi32(odd, 16), 0xaa);
    const V high = _mm256_blend_epi16(_mm256_srli_epi32(even, 16), odd, 0xaa);
    const V t = _mm256_mullo_epi16(low, splat(kQInv));
    store(r.c + i, _mm256_sub_epi16(high, _mm256_mulhi_epi16(t, splat(kQ))));
  }
}

VOVA_VECTOR void reduce_body(Poly& p) {
  for (int i = 0; i < kN; i += kLanes) store(p.c + i, barrett(load(p.c + i)));
}

VOVA_VECTOR void tomont_body(Poly& p) {
  for (int i = 0; i < kN; i += kLanes) store(p.c + i, fqmul_const(load(p.c + i), kToMont));
}

// ---------------------------------------------------------------------------------------
// Byte forms

// Sixteen D-bit values (in 16-bit lanes) to 2·D bytes, little-endian bit order: pairs into
// 32-bit words, words into 64-bit ones, then the two 64-bit words of each 128-bit half into
// one 8·D-bit run at its start.
template <int D>
VOVA_VECTOR V pack_lanes(V t) {
  const V pairs = _mm256_madd_epi16(t, _mm256_set1_epi32((1 << D) << 16 | 1));
  const V quads = _mm256_or_si256(_mm256_and_si256(pairs, _mm256_set1_epi64x(0xffffffff)),
                                  _mm256_slli_epi64(_mm256_srli_epi64(pairs, 32), 2 * D));
  const V upper = _mm256_bsrli_epi128(quads, 8);
  const V low = _mm256_or_si256(quads, _mm256_slli_epi64(upper, 4 * D));
  return _mm256_unpacklo_epi64(low, _mm256_srli_epi64(upper, 64 - 4 * D));
}

// Writes each vector's 2·D bytes through a padded buffer (16-byte stores may run past the
// run), then copies the exact 32·D bytes out. The buffer may hold secrets: it is wiped.
template <int D>
VOVA_VECTOR void pack(uint8_t* out, const V (&values)[kVectors]) {
  alignas(32) uint8_t buf[32 * D + 16];
  for (int v = 0; v < kVectors; ++v) {
    const V packed = pack_lanes<D>(values[v]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(buf + 2 * D * v), _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(buf + 2 * D * v + D),
                     _mm256_extracti128_si256(packed, 1));
  }
  std::memcpy(out, buf, 32 * D);
  secure_wipe(buf, sizeof(buf));
}

// The byte start and bit shift of value j of a group of eight D-bit values, one group of
// four per 128-bit half, as 32-bit words.
template <int D>
struct UnpackTables {
  alignas(32) int8_t bytes[32];
  alignas(32) int32_t shifts[8];
};
template <int D>
constexpr UnpackTables<D> make_unpack_tables() {
  UnpackTables<D> t{};
  for (int j = 0; j < 8; ++j) {
    for (int b = 0; b < 4; ++b) t.bytes[4 * j + b] = static_cast<int8_t>(j * D / 8 + b);
    t.shifts[j] = j * D % 8;
  }
  return t;
}

// Eight D-bit values from the D bytes at in (16 readable), as 32-bit words.
template <int D>
VOVA_VECTOR V unpack_eight(const uint8_t* in) {
  static constexpr UnpackTables<D> kTables = make_unpack_tables<D>();
  const V bytes = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
  const V words = _mm256_shuffle_epi8(bytes, _mm256_load_si256(reinterpret_cast<const V*>(kTables.bytes)));
  const V shifted =
      _mm256_srlv_epi32(words, _mm256_load_si256(reinterpret_cast<const V*>(kTables.shifts)));
  return _mm256_and_si256(shifted, _mm256_set1_epi32((1 << D) - 1));
}

// All 256 values, eight per vector in 32-bit words. The bytes are copied into a padded
// buffer first, so that every 16-byte load stays inside it; the buffer may hold secrets and
// is wiped.
template <int D>
VOVA_VECTOR void unpack(V (&words)[2 * kVectors], const uint8_t* in) {
  alignas(32) uint8_t buf[32 * D + 16] = {};
  std::memcpy(buf, in, 32 * D);
  for (int g = 0; g < 2 * kVectors; ++g) words[g] = unpack_eight<D>(buf + D * g);
  secure_wipe(buf, sizeof(buf));
}

// Coefficients from their 32-bit words (each below 2^15); packs interleaves the 128-bit
// halves, the permutation puts the four runs back in order.
VOVA_VECTOR void store_words(Poly& p, const V (&words)[2 * kVectors]) {
  for (int v = 0; v < kVectors; ++v) {
    store(p.c + kLanes * v,
          _mm256_permute4x64_epi64(_mm256_packs_epi32(words[2 * v], words[2 * v + 1]), 0xd8));
  }
}

// Compress_d(x) = floor((2^d·x + 1664) / q) for x in [0, q): an estimate from the high half
// of x·floor(2^(16+d) / q), at most two below, then two corrections by the remainder (below
// 3q, so exact in 16 bits however the products wrap).
template <int D>
VOVA_VECTOR V compress_lanes(V a) {
  const V x = to_unsigned(a);
  const V n = _mm256_add_epi16(_mm256_slli_epi16(x, D), splat(1664));
  V t = _mm256_mulhi_epu16(x, splat(static_cast<int16_t>((1 << (16 + D)) / kQ)));
  V r = _mm256_sub_epi16(n, _mm256_mullo_epi16(t, splat(kQ)));
  for (int round = 0; round < 2; ++round) {
    const V over = _mm256_cmpgt_epi16(r, splat(kQ - 1));
    t = _mm256_sub_epi16(t, over);
    r = _mm256_sub_epi16(r, _mm256_and_si256(over, splat(kQ)));
  }
  return _mm256_and_si256(t, splat((1 << D) - 1));
}

template <int D>
VOVA_VECTOR void compress_body(uint8_t* out, const Poly& p) {
  V values[kVectors];
  for (int v = 0; v < kVectors; ++v) values[v] = compress_lanes<D>(load(p.c + kLanes * v));
  pack<D>(out, values);
}

// Decompress_d(y) = (q·y + 2^(d-1)) >> d.
template <int D>
VOVA_VECTOR void decompress_body(Poly& p, const uint8_t* in) {
  V words[2 * kVectors];
  unpack<D>(words, in);
  for (V& y : words) {
    y = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(y, _mm256_set1_epi32(kQ)),
                                           _mm256_set1_epi32(1 << (D - 1))),
                          D);
  }
  store_words(p, words);
}

VOVA_VECTOR void tobytes_body(uint8_t out[kPolyBytes], const Poly& p) {
  V values[kVectors];
  for (int v = 0; v < kVectors; ++v) values[v] = to_unsigned(load(p.c + kLanes * v));
  pack<12>(out, values);
}

VOVA_VECTOR void frombytes_body(Poly& p, const uint8_t in[kPolyBytes]) {
  V words[2 * kVectors];
  unpack<12>(words, in);
  store_words(p, words);
}

// ---------------------------------------------------------------------------------------
// Sampling

// For each 8-bit mask of accepted candidates, the byte shuffle that moves the accepted
// 16-bit lanes to the front, in order.
struct CompactShuffles {
  alignas(16) uint8_t bytes[256][16];
};
constexpr CompactShuffles make_compact_shuffles() {
  CompactShuffles t{};
  for (int mask = 0; mask < 256; ++mask) {
    int n = 0;
    for (int lane = 0; lane < 8; ++lane) {
      if ((mask >> lane) & 1) {
        t.bytes[mask][2 * n] = static_cast<uint8_t>(2 * lane);
        t.bytes[mask][2 * n + 1] = static_cast<uint8_t>(2 * lane + 1);
        ++n;
      }
    }
    for (int i = 2 * n; i < 16; ++i) t.bytes[mask][i] = 0x80;
  }
  return t;
}
constexpr CompactShuffles kCompactShuffles = make_compact_shuffles();

VOVA_VECTOR int compact_store(int16_t* r, __m128i values, unsigned mask) {
  const __m128i shuffle =
      _mm_load_si128(reinterpret_cast<const __m128i*>(kCompactShuffles.bytes[mask]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(r), _mm_shuffle_epi8(values, shuffle));
  return __builtin_popcount(mask);
}

// Sixteen 12-bit candidates from 24 bytes per step: bytes 0..11 into the low 128 bits and
// 12..23 into the high ones, each pair of bytes that holds a candidate into a 16-bit lane.
// Near the end of the output a step goes through a spare buffer and is cut to fit; the last
// bytes of the input are left to the portable loop.
VOVA_VECTOR int rej_uniform_body(int16_t* r, int len, const uint8_t* buf, size_t buflen) {
  const V pairs = _mm256_setr_epi8(0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11,  //
                                   4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11, 12, 13, 14, 14, 15);
  int ctr = 0;
  size_t pos = 0;
  while (ctr < len && pos + 32 <= buflen) {
    const V bytes = _mm256_permute4x64_epi64(
        _mm256_loadu_si256(reinterpret_cast<const V*>(buf + pos)), 0x94);  // words 0, 1, 1, 2
    const V v = _mm256_shuffle_epi8(bytes, pairs);
    const V candidates = _mm256_blend_epi16(_mm256_and_si256(v, splat(0xfff)),
                                            _mm256_srli_epi16(v, 4), 0xaa);
    const V below_q = _mm256_cmpgt_epi16(splat(kQ), candidates);
    const unsigned mask = static_cast<unsigned>(
        _mm256_movemask_epi8(_mm256_packs_epi16(below_q, _mm256_setzero_si256())));
    const bool room = ctr <= len - 2 * 8;
    int16_t spare[2 * 8];
    int16_t* out = room ? r + ctr : spare;
    int n = compact_store(out, _mm256_castsi256_si128(candidates), mask & 0xff);
    n += compact_store(out + n, _mm256_extracti128_si256(candidates, 1), (mask >> 16) & 0xff);
    if (!room) {
      n = std::min(n, len - ctr);
      std::memcpy(r + ctr, spare, sizeof(int16_t) * n);
    }
    ctr += n;
    pos += 24;
  }
  return ctr + kMlKemPortableKernels.rej_uniform(r + ctr, len - ctr, buf + pos, buflen - pos);
}

// Per byte, two coefficients (low nibble first), each the bit count of its first 2-bit
// field minus that of its second.
VOVA_VECTOR void cbd_eta2_body(Poly& p, const uint8_t buf[2 * kN / 4]) {
  const V m55 = _mm256_set1_epi8(0x55), m0f = _mm256_set1_epi8(0x0f), m03 = splat(3);
  for (int i = 0; i < 4; ++i) {
    const V t = _mm256_loadu_si256(reinterpret_cast<const V*>(buf + 32 * i));
    const V d = _mm256_add_epi8(_mm256_and_si256(t, m55),
                                _mm256_and_si256(_mm256_srli_epi16(t, 1), m55));
    const V low = _mm256_and_si256(d, m0f), high = _mm256_and_si256(_mm256_srli_epi16(d, 4), m0f);
    const V a = _mm256_unpacklo_epi8(low, high), b = _mm256_unpackhi_epi8(low, high);
    const V runs[2] = {_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31)};
    for (int h = 0; h < 2; ++h) {
      for (int q = 0; q < 2; ++q) {
        const __m128i half = q == 0 ? _mm256_castsi256_si128(runs[h]) : _mm256_extracti128_si256(runs[h], 1);
        const V x = _mm256_cvtepu8_epi16(half);
        store(p.c + 64 * i + 32 * h + 16 * q,
              _mm256_sub_epi16(_mm256_and_si256(x, m03), _mm256_srli_epi16(x, 2)));
      }
    }
  }
}

// One build of every kernel for the instruction set isa, as the table k<name>Kernels.
#define VOVA_ML_KEM_BUILD(name, isa)                                                          \
  namespace name {                                                                            \
  [[gnu::target(isa)]] void ntt(Poly& p) { ntt_body(p); }                                     \
  [[gnu::target(isa)]] void invntt_tomont(Poly& p) { invntt_body(p); }                        \
  [[gnu::target(isa)]] void mulcache(PolyCache& c, const Poly& b) { mulcache_body(c, b); }    \
  [[gnu::target(isa)]] void basemul_acc(Poly& r, const Poly* const* a, const Poly* b,         \
                                        const PolyCache* bc, int k) {                         \
    basemul_acc_body(r, a, b, bc, k);                                                         \
  }                                                                                           \
  [[gnu::target(isa)]] void reduce(Poly& p) { reduce_body(p); }                               \
  [[gnu::target(isa)]] void tomont(Poly& p) { tomont_body(p); }                               \
  template <int D>                                                                            \
  [[gnu::target(isa)]] void compress(uint8_t* out, const Poly& p) {                           \
    compress_body<D>(out, p);                                                                 \
  }                                                                                           \
  template <int D>                                                                            \
  [[gnu::target(isa)]] void decompress(Poly& p, const uint8_t* in) {                          \
    decompress_body<D>(p, in);                                                                \
  }                                                                                           \
  [[gnu::target(isa)]] void tobytes(uint8_t* out, const Poly& p) { tobytes_body(out, p); }    \
  [[gnu::target(isa)]] void frombytes(Poly& p, const uint8_t* in) { frombytes_body(p, in); }  \
  [[gnu::target(isa)]] int rej_uniform(int16_t* r, int len, const uint8_t* buf, size_t n) {   \
    return rej_uniform_body(r, len, buf, n);                                                  \
  }                                                                                           \
  [[gnu::target(isa)]] void cbd_eta2(Poly& p, const uint8_t* buf) { cbd_eta2_body(p, buf); }  \
  constexpr MlKemKernels kKernels = {                                                         \
      #name,                                                                                  \
      ntt,                                                                                    \
      invntt_tomont,                                                                          \
      mulcache,                                                                               \
      basemul_acc,                                                                            \
      reduce,                                                                                 \
      tomont,                                                                                 \
      {compress<1>, compress<4>, compress<5>, compress<10>, compress<11>},                    \
      {decompress<1>, decompress<4>, decompress<5>, decompress<10>, decompress<11>},          \
      tobytes,                                                                                \
      frombytes,                                                                              \
      rej_uniform,                                                                            \
      cbd_eta2,                                                                               \
  };                                                                                          \
  }

VOVA_ML_KEM_BUILD(avx2, "avx2,popcnt")
VOVA_ML_KEM_BUILD(avx512, "avx2,popcnt,avx512f,avx512vl,avx512bw")

}  // namespace

const MlKemKernels* ml_kem_avx2_kernels() {
  __builtin_cpu_init();  // the answer may be wanted before the runtime's own initialisation
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") ? &avx2::kKernels
                                                                           : nullptr;
}

const MlKemKernels* ml_kem_avx512_kernels() {
  return ml_kem_avx2_kernels() != nullptr && __builtin_cpu_supports("avx512f") &&
                 __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw")
             ? &avx512::kKernels
             : nullptr;
}

}  // namespace vova::pq::ml_kem_internal

#else

namespace vova::pq::ml_kem_internal {
const MlKemKernels* ml_kem_avx2_kernels() { return nullptr; }
const MlKemKernels* ml_kem_avx512_kernels() { return nullptr; }
}  // namespace vova::pq::ml_kem_internal

#endif
