// ML-KEM (FIPS 203), parameter sets ML-KEM-768 and ML-KEM-1024.
//
// Seed in, bytes out, no global state. ML-KEM secret keys are stored only as the two
// 32-byte seeds (d, z) of KeyGen_internal; a key held in memory (the hybrid KEM's) keeps
// its expanded dk in wiping memory so that each decapsulation does not derive it again.
//
// Every function checks the lengths of its byte arguments, outputs included, and fails with
// CryptoError::malformed on a wrong length, leaving the outputs untouched. Decapsulation
// reports nothing else: a ciphertext that does not decrypt to itself yields the implicit
// rejection key J(z || c), selected without branching.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vova/crypto/bytes.h"
#include "vova/crypto/error.h"

namespace vova::pq {

enum class MlKemLevel : uint8_t { k768, k1024 };

inline constexpr size_t kMlKemSeedSize = 32;          // d and z each
inline constexpr size_t kMlKemMessageSize = 32;       // m of Encaps_internal
inline constexpr size_t kMlKemSharedSecretSize = 32;  // K

inline constexpr size_t kMlKem768EncapsulationKeySize = 1184;
inline constexpr size_t kMlKem768DecapsulationKeySize = 2400;
inline constexpr size_t kMlKem768CiphertextSize = 1088;
inline constexpr size_t kMlKem1024EncapsulationKeySize = 1568;
inline constexpr size_t kMlKem1024DecapsulationKeySize = 3168;
inline constexpr size_t kMlKem1024CiphertextSize = 1568;

constexpr size_t ml_kem_encapsulation_key_size(MlKemLevel level) {
  return level == MlKemLevel::k768 ? kMlKem768EncapsulationKeySize
                                   : kMlKem1024EncapsulationKeySize;
}
constexpr size_t ml_kem_decapsulation_key_size(MlKemLevel level) {
  return level == MlKemLevel::k768 ? kMlKem768DecapsulationKeySize
                                   : kMlKem1024DecapsulationKeySize;
}
constexpr size_t ml_kem_ciphertext_size(MlKemLevel level) {
  return level == MlKemLevel::k768 ? kMlKem768CiphertextSize : kMlKem1024CiphertextSize;
}

// ML-KEM.KeyGen_internal(d, z) (FIPS 203 Algorithm 16): ek (ByteEncode12(t̂) || ρ) and the
// expanded dk (dk_PKE || ek || H(ek) || z).
// Errors: Malformed "ML-KEM seed length", "ML-KEM output length".
CryptoResult<void> ml_kem_keygen(MlKemLevel level, ByteView d, ByteView z,
                                 MutableByteView ek_out, MutableByteView dk_out);

// The encapsulation key alone, from the seeds (the public key of a seed-form secret key).
// Nothing secret outlives the call. Errors as ml_kem_keygen.
CryptoResult<void> ml_kem_encapsulation_key_from_seed(MlKemLevel level, ByteView d, ByteView z,
                                                      MutableByteView ek_out);

// The encapsulation-key check of FIPS 203 (section 7.2): the length, and ByteEncode12(ByteDecode12)
// giving back the same bytes, i.e. no coefficient of t̂ is 3329 or more.
// Errors: Malformed "ML-KEM key length", "ML-KEM encapsulation key invalid".
CryptoResult<void> ml_kem_check_encapsulation_key(MlKemLevel level, ByteView ek);

// ML-KEM.Encaps_internal(ek, m) (Algorithm 17) after the encapsulation-key check. m is the 32-byte
// message the caller drew from the system random source.
// Errors: those of ml_kem_check_encapsulation_key; Malformed "ML-KEM message length",
// "ML-KEM output length".
CryptoResult<void> ml_kem_encapsulate(MlKemLevel level, ByteView ek, ByteView m,
                                      MutableByteView ct_out, MutableByteView ss_out);

// ML-KEM.Decaps_internal(dk, c) (Algorithm 18) with an expanded dk. Only lengths are checked;
// the hash check of FIPS 203 section 7.3 (H(ek) inside dk) is not made.
// Errors: Malformed "ML-KEM decapsulation key length", "ML-KEM ciphertext",
// "ML-KEM output length".
CryptoResult<void> ml_kem_decapsulate(MlKemLevel level, ByteView dk, ByteView ct,
                                      MutableByteView ss_out);

// Decapsulation with the key re-derived from the seeds (d, z); the expanded key and every
// intermediate secret are wiped before return.
// Errors: Malformed "ML-KEM seed length", "ML-KEM ciphertext", "ML-KEM output length".
CryptoResult<void> ml_kem_decapsulate_from_seed(MlKemLevel level, ByteView d, ByteView z,
                                                ByteView ct, MutableByteView ss_out);

}  // namespace vova::pq
