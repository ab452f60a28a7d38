// SLH-DSA-SHAKE-256f, the stateless hash-based signature of the "ultra" suite.
//
// A key is held as its three 32-byte seeds SK.seed, SK.prf and PK.seed; the public key is
// PK.seed || PK.root, where PK.root is the root of the single top XMSS tree. Signing takes
// the seeds, recomputes PK.root (one tree of 16 leaves) and signs deterministically, with
// PK.seed as the randomiser input, so equal inputs give equal signatures. Messages are
// signed with a context string of at most 255 bytes, bound as 0 || len(ctx) || ctx || msg.
#pragma once

#include <cstddef>

#include "vova/crypto/bytes.h"
#include "vova/crypto/error.h"

namespace vova::pq {

inline constexpr size_t kSlhDsaSeedSize = 32;
inline constexpr size_t kSlhDsaPublicKeySize = 64;
inline constexpr size_t kSlhDsaRandomizerSize = 32;
inline constexpr size_t kSlhDsaForsSignatureSize = 11200;
inline constexpr size_t kSlhDsaHypertreeSignatureSize = 38624;
inline constexpr size_t kSlhDsaSignatureSize =
    kSlhDsaRandomizerSize + kSlhDsaForsSignatureSize + kSlhDsaHypertreeSignatureSize;
inline constexpr size_t kSlhDsaMaxContextSize = 255;

// Writes PK.seed || PK.root (kSlhDsaPublicKeySize bytes) to pk_out. SK.prf does not enter
// the public key; it is taken so that the three seeds travel together and are all checked.
// Malformed "SLH-DSA seed length" or "SLH-DSA public key length" on wrong sizes.
CryptoResult<void> slh_dsa_public_key(ByteView sk_seed, ByteView sk_prf, ByteView pk_seed,
                                      MutableByteView pk_out);

// Writes the signature R || FORS || hypertree (kSlhDsaSignatureSize bytes) to sig_out.
// Malformed "SLH-DSA seed length", "signature context too long" or "SLH-DSA signature
// length" (for sig_out) before anything is computed.
CryptoResult<void> slh_dsa_sign(ByteView sk_seed, ByteView sk_prf, ByteView pk_seed,
                                ByteView ctx, ByteView msg, MutableByteView sig_out);

// SignatureInvalid when the signature does not verify or has the wrong length; Malformed
// "SLH-DSA public key length" or "signature context too long" for bad arguments.
CryptoResult<void> slh_dsa_verify(ByteView public_key, ByteView ctx, ByteView msg,
                                  ByteView sig);

}  // namespace vova::pq
