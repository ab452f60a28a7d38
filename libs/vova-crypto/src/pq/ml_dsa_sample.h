// The samplers of ML-DSA: the public matrix A from rho, the short secrets from rho', the
// masking vector y from rho'' and a counter, and the challenge c from c~.
#pragma once

#include <cstdint>

#include "pq/ml_dsa_poly.h"
#include "vova/crypto/bytes.h"

namespace vova::pq {

// A in the transform domain, coefficients in [0, q).
void expand_matrix(const MlDsaParams& params, const uint8_t rho[kMlDsaRhoSize], PolyMatrix& a);

// s1 (l polynomials) and s2 (k polynomials) with coefficients in [-eta, eta].
void expand_secrets(const MlDsaParams& params, const uint8_t rho_prime[64], PolyVecL& s1,
                    PolyVecK& s2);

// y with coefficients in (-gamma1, gamma1], polynomial r drawn with counter kappa + r.
void expand_mask(const MlDsaParams& params, const uint8_t rho_second[64], uint16_t kappa,
                 PolyVecL& y);

// The challenge polynomial: tau coefficients of +-1, the rest zero.
void sample_in_ball(const MlDsaParams& params, ByteView challenge, Poly& c);

}  // namespace vova::pq
