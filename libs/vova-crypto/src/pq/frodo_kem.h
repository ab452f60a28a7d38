// FrodoKEM-1344-SHAKE, the salted variant: a key-encapsulation mechanism whose security
// rests on learning with errors over plain (unstructured) integer matrices.
//
// Byte forms: public key seedA (16) || B packed (21504); secret key s (32) || public key ||
// S^T (21504) || SHAKE256 of the public key (32); ciphertext C1 (21504) || C2 (128) ||
// salt (64). All randomness comes from a caller-supplied generator so that key pairs can be
// rebuilt from a seed (SeedRng) and known-answer runs can feed their own bytes.
#pragma once

#include <cstddef>

#include "vova/crypto/bytes.h"
#include "vova/crypto/error.h"
#include "vova/crypto/random.h"

namespace vova::pq {

inline constexpr size_t kFrodoPublicKeySize = 21520;
inline constexpr size_t kFrodoSecretKeySize = 43088;
inline constexpr size_t kFrodoCiphertextSize = 21696;
inline constexpr size_t kFrodoSharedSecretSize = 32;
// Key generation draws s (32) || seedSE (64) || z (16) in one request.
inline constexpr size_t kFrodoKeygenRandomSize = 112;
// Encapsulation draws mu (32) || salt (64) in one request.
inline constexpr size_t kFrodoEncapsRandomSize = 96;

// Fills pk_out and sk_out. Malformed when a buffer has the wrong size; RngFailure when the
// generator fails, and then neither buffer holds a key.
CryptoResult<void> frodo_keygen(RandomGenerator& rng, MutableByteView pk_out,
                                MutableByteView sk_out);

// Fills ct_out and ss_out. Malformed when a size is wrong; RngFailure when the generator
// fails, and then neither output is usable.
CryptoResult<void> frodo_encapsulate(ByteView pk, RandomGenerator& rng, MutableByteView ct_out,
                                     MutableByteView ss_out);

// Fills ss_out. A ciphertext that does not re-encrypt to itself gives a pseudo-random secret
// derived from s (implicit rejection), not an error; only wrong sizes are Malformed.
CryptoResult<void> frodo_decapsulate(ByteView sk, ByteView ct, MutableByteView ss_out);

}  // namespace vova::pq
