// HQC-5, the code-based key encapsulation of the post-quantum suites: key generation from
// a 32-byte seed, encapsulation drawing its message and salt from a generator, and
// decapsulation with a re-encryption check and implicit rejection.
//
// Byte forms: public key = seed_ek (32) || s (7205); secret key = public key || seed_dk
// (32) || sigma (32) || seed_kem (32); ciphertext = u (7205) || v (7200) || salt (16).
// Received keys and ciphertexts are used as they are: bits above the ring length in s or
// u are neither refused nor cleared, so that every peer computes the same keys.
#pragma once

#include <cstddef>

#include "vova/crypto/bytes.h"
#include "vova/crypto/error.h"
#include "vova/crypto/random.h"

namespace vova::pq {

inline constexpr size_t kHqcSeedSize = 32;
inline constexpr size_t kHqcPublicKeySize = 7237;
inline constexpr size_t kHqcSecretKeySize = 7333;
inline constexpr size_t kHqcCiphertextSize = 14421;
inline constexpr size_t kHqcSharedSecretSize = 32;
inline constexpr size_t kHqcMessageSize = 32;
inline constexpr size_t kHqcSaltSize = 16;

// Derives the key pair from seed_kem. Malformed if any buffer has the wrong length.
CryptoResult<void> hqc_keygen(ByteView seed_kem, MutableByteView pk_out, MutableByteView sk_out);

// Draws m (32 bytes) and then the salt (16 bytes) from rng in two requests. RngFailure if
// the generator fails, Malformed if any buffer has the wrong length.
CryptoResult<void> hqc_encapsulate(ByteView pk, RandomGenerator& rng, MutableByteView ct_out,
                                   MutableByteView ss_out);

// Never reports a bad ciphertext: one that fails the re-encryption check yields the
// rejection key derived from sigma and the ciphertext. Malformed only for wrong lengths.
CryptoResult<void> hqc_decapsulate(ByteView sk, ByteView ct, MutableByteView ss_out);

}  // namespace vova::pq
