// The PCLMULQDQ word product. Everything in this file is compiled for processors with the
// instruction; gf2x_has_pclmul() guards every call.
#include <array>

#include "pq/hqc_gf2x.h"
#include "vova/crypto/secure.h"

#pragma GCC push_options
#pragma GCC target("pclmul,sse4.1")
#include <immintrin.h>

#include "pq/hqc_karatsuba.h"

namespace vova::pq::hqc {
namespace {

struct PclmulWordProduct {
  static void mul(uint64_t x, uint64_t y, uint64_t& lo, uint64_t& hi) {
    const __m128i p = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(x)),
                                           _mm_cvtsi64_si128(static_cast<long long>(y)), 0x00);
    lo = static_cast<uint64_t>(_mm_cvtsi128_si64(p));
    hi = static_cast<uint64_t>(_mm_extract_epi64(p, 1));
  }
};

}  // namespace

void gf2x_product_pclmul(uint64_t product[kProductWords], const uint64_t a[kWords],
                         const uint64_t b[kWords]) {
  std::array<uint64_t, karatsuba_scratch_words(kWords)> scratch;
  karatsuba_mul<PclmulWordProduct, 8>(product, a, b, kWords, scratch.data());
  secure_wipe(scratch.data(), sizeof(scratch));
}

}  // namespace vova::pq::hqc

#pragma GCC pop_options

namespace vova::pq::hqc {

bool gf2x_has_pclmul() { return __builtin_cpu_supports("pclmul"); }

}  // namespace vova::pq::hqc
