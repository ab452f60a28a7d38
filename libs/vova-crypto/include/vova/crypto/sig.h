// Hybrid signatures: Ed25519 + ML-DSA (+ SLH-DSA at suite 3) over one framed message. A
// signature is valid only when every component verifies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vova/crypto/bytes.h"
#include "vova/crypto/error.h"
#include "vova/crypto/hash.h"
#include "vova/crypto/secure.h"
#include "vova/crypto/suite.h"

namespace vova {

inline constexpr size_t kMaxSignatureContext = 255;

size_t hybrid_signing_seed_size(SuiteId suite);    // 64, 64, 160; 0 for other suites
size_t hybrid_verifying_key_size(SuiteId suite);   // 1984, 2624, 2688; 0 otherwise
size_t hybrid_signature_size(SuiteId suite);       // 3373, 4691, 54547; 0 otherwise

using HybridSignature = Bytes;

// The bytes every component signs: "vova/v1/sig" || suite u16be || context length u8 ||
// context || message.
CryptoResult<Bytes> frame_signed_message(SuiteId suite, ByteView context, ByteView message);

class HybridVerifyingKey;

// Held as seeds only (Ed25519 seed, ML-DSA xi, and at suite 3 SLH-DSA SK.seed, SK.prf,
// PK.seed); component keys are derived again for each operation. The seeds are wiped when
// the key is dropped.
class HybridSigningKey {
 public:
  static CryptoResult<HybridSigningKey> generate(SuiteId suite);
  static CryptoResult<HybridSigningKey> from_bytes(SuiteId suite, ByteView seed_form);

  SecretBytes to_bytes() const;
  HybridVerifyingKey verifying_key() const;
  SuiteId suite() const { return suite_; }
  void zeroize() { seeds_ = SecretArray<160>(); }

 private:
  HybridSigningKey(SuiteId suite, ByteView seeds);

  SuiteId suite_;
  // Ed25519 seed (32) || ML-DSA xi (32) || SLH-DSA seeds (96, zero below suite 3).
  SecretArray<160> seeds_;

  friend CryptoResult<HybridSignature> hybrid_sign(const HybridSigningKey&, ByteView, ByteView);
};

class HybridVerifyingKey {
 public:
  static CryptoResult<HybridVerifyingKey> from_bytes(SuiteId suite, ByteView bytes);

  // Ed25519 key || ML-DSA key || SLH-DSA key (suite 3).
  const Bytes& to_bytes() const { return bytes_; }
  Digest48 fingerprint() const;
  SuiteId suite() const { return suite_; }

  ByteView ed25519_key() const { return ByteView(bytes_).first(32); }
  ByteView ml_dsa_key() const;
  ByteView slh_dsa_key() const;

  friend bool operator==(const HybridVerifyingKey&, const HybridVerifyingKey&) = default;

 private:
  HybridVerifyingKey(SuiteId suite, Bytes bytes) : suite_(suite), bytes_(std::move(bytes)) {}

  SuiteId suite_;
  Bytes bytes_;

  friend class HybridSigningKey;
};

CryptoResult<HybridSignature> hybrid_sign(const HybridSigningKey& key, ByteView context,
                                          ByteView message);

// Success, or SignatureInvalid without saying which component failed; Malformed only for a
// context over 255 bytes, UnsupportedSuite for a key of another suite.
CryptoResult<void> hybrid_verify(const HybridVerifyingKey& key, ByteView context,
                                 ByteView message, ByteView signature);

}  // namespace vova
