// ML-DSA-65 and ML-DSA-87 signatures, keyed by the 32-byte seed xi alone.
//
// Keys exist only as seeds: every operation that needs the secret key re-derives it from
// xi and wipes it before returning. Signing is deterministic (the per-signature randomness
// is 32 zero bytes) and goes through the pure interface with a context string of at most
// 255 bytes, so the signed representative is SHAKE256(tr || 0 || len(ctx) || ctx || msg).
#pragma once

#include <cstddef>

#include "vova/crypto/bytes.h"
#include "vova/crypto/error.h"

namespace vova::pq {

enum class MlDsaLevel { k65, k87 };

inline constexpr size_t kMlDsaSeedSize = 32;
inline constexpr size_t kMlDsaMaxContextSize = 255;
inline constexpr size_t kMlDsa65PublicKeySize = 1952;
inline constexpr size_t kMlDsa65SignatureSize = 3309;
inline constexpr size_t kMlDsa87PublicKeySize = 2592;
inline constexpr size_t kMlDsa87SignatureSize = 4627;

constexpr size_t ml_dsa_public_key_size(MlDsaLevel level) {
  return level == MlDsaLevel::k65 ? kMlDsa65PublicKeySize : kMlDsa87PublicKeySize;
}
constexpr size_t ml_dsa_signature_size(MlDsaLevel level) {
  return level == MlDsaLevel::k65 ? kMlDsa65SignatureSize : kMlDsa87SignatureSize;
}

// Writes the encoded public key of the key pair derived from xi.
// Malformed when xi is not 32 bytes or pk_out is not the level's public key size.
CryptoResult<void> ml_dsa_public_key(MlDsaLevel level, ByteView xi, MutableByteView pk_out);

// Signs msg under the context ctx. Malformed for a seed or output buffer of the wrong size,
// a context longer than 255 bytes, or (never in practice) a signer that gives up.
CryptoResult<void> ml_dsa_sign(MlDsaLevel level, ByteView xi, ByteView ctx, ByteView msg,
                               MutableByteView sig_out);

// Verifies sig over msg under ctx. SignatureInvalid for any failure, wrong key or signature
// lengths and non-canonical encodings included; Malformed only for a context over 255 bytes.
CryptoResult<void> ml_dsa_verify(MlDsaLevel level, ByteView pk, ByteView ctx, ByteView msg,
                                 ByteView sig);

}  // namespace vova::pq
