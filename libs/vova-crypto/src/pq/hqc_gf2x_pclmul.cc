// The PCLMULQDQ word product. Everything in this file is compiled for processors with the
// instruction; gf2x_has_pclmul() guards every call.
#include <array>

#include "pq/hqc_gf2x.h"
#include "vova/crypto/secure.h"

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("pclmul,sse4.1"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("pclmul,sse4.1")
#endif

#include "pq/hqc_karatsuba.h"

namespace vova::pq::hqc {
namespace {

struct PclmulBase {
  static constexpr size_t kMaxWords = 16;

  // Column k of the product gathers every a_i b_j with i + j = k in one 128-bit register;
  // the registers are folded into words once at the end.
  static void mul(uint64_t* out, const uint64_t* a, const uint64_t* b, size_t n) {
    __m128i column[2 * kMaxWords];
    __m128i bw[kMaxWords];
    for (size_t k = 0; k < 2 * n; ++k) column[k] = _mm_setzero_si128();
    for (size_t j = 0; j < n; ++j) bw[j] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + j));
    for (size_t i = 0; i < n; ++i) {
      const __m128i ai = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i));
      for (size_t j = 0; j < n; ++j) {
        column[i + j] = _mm_xor_si128(column[i + j], _mm_clmulepi64_si128(ai, bw[j], 0x00));
      }
    }
    uint64_t carry = 0;
    for (size_t k = 0; k < 2 * n; ++k) {
      out[k] = static_cast<uint64_t>(_mm_cvtsi128_si64(column[k])) ^ carry;
      carry = static_cast<uint64_t>(_mm_extract_epi64(column[k], 1));
    }
  }
};

}  // namespace

void gf2x_product_pclmul(uint64_t product[kProductWords], const uint64_t a[kWords],
                         const uint64_t b[kWords]) {
  std::array<uint64_t, karatsuba_scratch_words(kWords)> scratch;
  karatsuba_mul<PclmulBase>(product, a, b, kWords, scratch.data());
  secure_wipe(scratch.data(), sizeof(scratch));
}

}  // namespace vova::pq::hqc

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace vova::pq::hqc {

// The base product also reads a lane with SSE4.1; every processor with PCLMULQDQ has it,
// but both are checked.
bool gf2x_has_pclmul() {
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

}  // namespace vova::pq::hqc
