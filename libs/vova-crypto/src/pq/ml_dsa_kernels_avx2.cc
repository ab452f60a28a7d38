// The AVX2 build of the transform and product kernels: eight coefficients per vector, the
// same Montgomery arithmetic as the portable build, so the results are identical integers.
#include "pq/ml_dsa_kernels.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#define VOVA_AVX2 __attribute__((target("avx2")))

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

VOVA_AVX2 inline __m256i load(const int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
VOVA_AVX2 inline void store(int32_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Montgomery reduction of 64-bit values: even lanes' products in `even`, odd lanes' in
// `odd` (both in the low-lane positions that _mm256_mul_epi32 produces). Per lane this is
// (x - t q) >> 32 with t = low32(x) * q^-1, as in montgomery_reduce.
VOVA_AVX2 inline __m256i reduce_products(__m256i even, __m256i odd) {
  const __m256i q = _mm256_set1_epi32(kMlDsaQ);
  const __m256i q_inv = _mm256_set1_epi32(static_cast<int32_t>(kMlDsaQInv));
  even = _mm256_sub_epi64(even, _mm256_mul_epi32(_mm256_mul_epi32(even, q_inv), q));
  odd = _mm256_sub_epi64(odd, _mm256_mul_epi32(_mm256_mul_epi32(odd, q_inv), q));
  return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xaa);
}

VOVA_AVX2 inline __m256i mont_mul(__m256i a, __m256i b) {
  const __m256i even = _mm256_mul_epi32(a, b);
  const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
  return reduce_products(even, odd);
}

template <bool kInverse>
VOVA_AVX2 inline void butterfly(__m256i& x, __m256i& y, __m256i zeta) {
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
VOVA_AVX2 inline void small_layer(int layer, __m256i& v0, __m256i& v1, const int32_t* zetas) {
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
VOVA_AVX2 inline void wide_layer(int32_t* a, int len) {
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

VOVA_AVX2 void ntt_avx2(Poly& p) {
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

VOVA_AVX2 void inv_ntt_avx2(Poly& p) {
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

VOVA_AVX2 void pointwise_accumulate_avx2(const Poly* a, const Poly* b, int n, Poly& out,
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

VOVA_AVX2 void pointwise_multiply_avx2(const Poly& a, const Poly& b, Poly& out) {
  for (int i = 0; i < kMlDsaN; i += 8) store(out.c + i, mont_mul(load(a.c + i), load(b.c + i)));
}

constexpr MlDsaKernels kAvx2Kernels = {ntt_avx2, inv_ntt_avx2, pointwise_accumulate_avx2,
                                       pointwise_multiply_avx2};

}  // namespace

const MlDsaKernels* ml_dsa_avx2_kernels() {
  __builtin_cpu_init();  // the answer may be wanted before the runtime's own initialisation
  return __builtin_cpu_supports("avx2") ? &kAvx2Kernels : nullptr;
}

}  // namespace vova::pq

#else

namespace vova::pq {
const MlDsaKernels* ml_dsa_avx2_kernels() { return nullptr; }
}  // namespace vova::pq

#endif
