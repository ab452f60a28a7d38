// Byte forms of ML-DSA polynomials and hints. Coefficients are packed least significant
// bit first, one after another, with no padding between them.
#pragma once

#include <cstdint>

#include "pq/ml_dsa_poly.h"

namespace vova::pq {

// t1, coefficients in [0, 2^10): kMlDsaT1PolySize bytes.
void pack_t1(const Poly& t1, uint8_t* out);
void unpack_t1(const uint8_t* in, Poly& t1);

// z (and the mask y), coefficients in (-gamma1, gamma1], stored as gamma1 - z in 20 bits:
// kMlDsaZPolySize bytes. Every byte string decodes; the norm check comes afterwards.
void pack_z(const Poly& z, uint8_t* out);
void unpack_z(const uint8_t* in, Poly& z);

// w1, coefficients in [0, 16): kMlDsaW1PolySize bytes.
void pack_w1(const Poly& w1, uint8_t* out);

// One flag per coefficient of the k hint polynomials.
using HintVec = std::array<std::array<uint8_t, kMlDsaN>, kMlDsaMaxK>;

// Writes omega + k bytes: the positions of the set hints, polynomial by polynomial in
// ascending order, zero padding, then the running count after each polynomial. The
// caller guarantees at most omega hints.
void pack_hints(const MlDsaParams& params, const HintVec& hints, uint8_t* out);
// Reads the form above and refuses every non-canonical one: counts that decrease or
// exceed omega, positions not strictly ascending within a polynomial, non-zero padding.
bool unpack_hints(const MlDsaParams& params, const uint8_t* in, HintVec& hints);

}  // namespace vova::pq
