// The samplers of ML-DSA: the public matrix A from rho, the short secrets from rho', the
// masking vector y from rho'' and a counter, and the challenge c from c~.
//
// The three expansions hash many short inputs independently of each other. They run their
// SHAKE instances either one at a time or four side by side on the four-way permutation;
// both give the same integers. The four-way form is chosen once, when the processor runs a
// vector build of the permutation (where four cost little more than one).
#pragma once

#include <atomic>
#include <cstdint>

#include "pq/ml_dsa_poly.h"
#include "vova/crypto/bytes.h"

namespace vova::pq {

enum class MlDsaSampling { kOneWay, kFourWay };

MlDsaSampling ml_dsa_sampling();

// For tests: every expansion runs `sampling` while this lives (not across threads that
// sign at the same time).
class ScopedMlDsaSampling {
 public:
  explicit ScopedMlDsaSampling(MlDsaSampling sampling);
  ScopedMlDsaSampling(const ScopedMlDsaSampling&) = delete;
  ScopedMlDsaSampling& operator=(const ScopedMlDsaSampling&) = delete;
  ~ScopedMlDsaSampling();

 private:
  MlDsaSampling previous_;
};

// A in the transform domain, coefficients in [0, q). When also_hash_out is not empty, it
// receives SHAKE256(also_hash) as well, hashed alongside the matrix (a verifier's H(pk)).
void expand_matrix(const MlDsaParams& params, const uint8_t rho[kMlDsaRhoSize], PolyMatrix& a,
                   ByteView also_hash = {}, MutableByteView also_hash_out = {});

// s1 (l polynomials) and s2 (k polynomials) with coefficients in [-eta, eta].
void expand_secrets(const MlDsaParams& params, const uint8_t rho_prime[64], PolyVecL& s1,
                    PolyVecK& s2);

// y with coefficients in (-gamma1, gamma1], polynomial r drawn with counter kappa + r.
void expand_mask(const MlDsaParams& params, const uint8_t rho_second[64], uint16_t kappa,
                 PolyVecL& y);

// The challenge polynomial: tau coefficients of +-1, the rest zero.
void sample_in_ball(const MlDsaParams& params, ByteView challenge, Poly& c);

}  // namespace vova::pq
