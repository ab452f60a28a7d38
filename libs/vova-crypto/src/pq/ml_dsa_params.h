// The parameter sets of ML-DSA. Both sets share q, d, gamma1 = 2^19 and
// gamma2 = (q - 1) / 32, so only the values below differ between them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pq/ml_dsa.h"

namespace vova::pq {

inline constexpr int kMlDsaMaxK = 8;
inline constexpr int kMlDsaMaxL = 7;
inline constexpr int32_t kMlDsaGamma1 = 1 << 19;
inline constexpr int32_t kMlDsaGamma2 = (8380417 - 1) / 32;
inline constexpr int kMlDsaDroppedBits = 13;  // d: low bits of t kept secret as t0

inline constexpr size_t kMlDsaRhoSize = 32;
inline constexpr size_t kMlDsaKeySize = 32;   // K, the signing key's PRF seed
inline constexpr size_t kMlDsaTrSize = 64;
inline constexpr size_t kMlDsaMuSize = 64;
inline constexpr size_t kMlDsaRndSize = 32;
inline constexpr size_t kMlDsaT1PolySize = 320;   // 256 coefficients of 10 bits
inline constexpr size_t kMlDsaZPolySize = 640;    // 256 coefficients of 20 bits
inline constexpr size_t kMlDsaW1PolySize = 128;   // 256 coefficients of 4 bits

struct MlDsaParams {
  int k;       // rows of A
  int l;       // columns of A
  int eta;     // bound of the secret coefficients
  int tau;     // weight of the challenge
  int32_t beta;
  int omega;   // most hints a signature may carry
  size_t challenge_size;  // bytes of c~
  size_t public_key_size;
  size_t signature_size;
};

inline constexpr MlDsaParams kMlDsa65Params{6, 5, 4, 49, 196, 55, 48, kMlDsa65PublicKeySize,
                                            kMlDsa65SignatureSize};
inline constexpr MlDsaParams kMlDsa87Params{8, 7, 2, 60, 120, 75, 64, kMlDsa87PublicKeySize,
                                            kMlDsa87SignatureSize};

constexpr const MlDsaParams& ml_dsa_params(MlDsaLevel level) {
  return level == MlDsaLevel::k65 ? kMlDsa65Params : kMlDsa87Params;
}

static_assert(kMlDsa65Params.public_key_size ==
              kMlDsaRhoSize + kMlDsa65Params.k * kMlDsaT1PolySize);
static_assert(kMlDsa87Params.public_key_size ==
              kMlDsaRhoSize + kMlDsa87Params.k * kMlDsaT1PolySize);
static_assert(kMlDsa65Params.signature_size == kMlDsa65Params.challenge_size +
                                                   kMlDsa65Params.l * kMlDsaZPolySize +
                                                   kMlDsa65Params.omega + kMlDsa65Params.k);
static_assert(kMlDsa87Params.signature_size == kMlDsa87Params.challenge_size +
                                                   kMlDsa87Params.l * kMlDsaZPolySize +
                                                   kMlDsa87Params.omega + kMlDsa87Params.k);

}  // namespace vova::pq
