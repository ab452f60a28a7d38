// Full products in GF(2)[X] of two ring-sized operands (901 words each, 1802 words of
// product), before reduction modulo X^n - 1. Two engines: portable C++ and PCLMULQDQ; the
// ring multiplication picks one at run time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pq/hqc_params.h"

namespace vova::pq::hqc {

inline constexpr size_t kProductWords = 2 * kWords;

void gf2x_product_portable(uint64_t product[kProductWords], const uint64_t a[kWords],
                           const uint64_t b[kWords]);

// Only to be called when gf2x_has_pclmul() is true.
void gf2x_product_pclmul(uint64_t product[kProductWords], const uint64_t a[kWords],
                         const uint64_t b[kWords]);

bool gf2x_has_pclmul();

}  // namespace vova::pq::hqc
