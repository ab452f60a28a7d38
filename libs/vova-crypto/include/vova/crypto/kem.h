// Hybrid key encapsulation: X25519 + ML-KEM, and at suite 3 also FrodoKEM-1344-SHAKE and
// HQC-256, joined by one HKDF-SHA-384 combiner bound to the suite, both X25519 keys,
// digests of every post-quantum ciphertext and public key, and the caller's context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "vova/crypto/bytes.h"
#include "vova/crypto/error.h"
#include "vova/crypto/hash.h"
#include "vova/crypto/secure.h"
#include "vova/crypto/suite.h"

namespace vova {

using SharedKey = SecretArray<32>;

size_t hybrid_kem_secret_size(SuiteId suite);      // 96, 96, 160; 0 for other suites
size_t hybrid_kem_public_key_size(SuiteId suite);  // 1216, 1600, 30357; 0 otherwise
size_t hybrid_kem_ciphertext_size(SuiteId suite);  // 1120, 1600, 37717; 0 otherwise

// The suite of a public key whose suite is not given, chosen from its length alone.
std::optional<SuiteId> kem_suite_for_public_key_length(size_t length);

class HybridKemPublicKey;
struct KemEncapsulation;
class HybridKemCiphertext;
namespace detail {
struct KemKeyExpansionSlot;
}

// Draws, in order: ML-KEM m (32); at suite 3 FrodoKEM mu and salt (96), HQC m (32) and
// salt (16); then the ephemeral X25519 secret (32).
CryptoResult<KemEncapsulation> kem_encapsulate(const HybridKemPublicKey& recipient,
                                               ByteView context);

// Held as seeds: X25519 scalar, ML-KEM d and z, and at suite 3 the FrodoKEM and HQC
// seeds. The public key and the expanded component secret keys are derived once, on first
// use, and kept in wiping memory that copies of the key share, so that a key held for a
// while (the unlocked account's) pays the key generations once rather than per message.
// Everything is wiped when the last copy is dropped.
class HybridKemSecretKey {
 public:
  static CryptoResult<HybridKemSecretKey> generate(SuiteId suite);
  static CryptoResult<HybridKemSecretKey> from_bytes(SuiteId suite, ByteView seed_form);

  // Copies share the derived keys; no move operations, so a moved-from key stays usable.
  HybridKemSecretKey(const HybridKemSecretKey&) = default;
  HybridKemSecretKey& operator=(const HybridKemSecretKey&) = default;
  ~HybridKemSecretKey();

  SecretBytes to_bytes() const;
  HybridKemPublicKey public_key() const;
  SuiteId suite() const { return suite_; }
  void zeroize();

  std::span<const uint8_t, 32> x25519_scalar() const { return seeds_.span().subspan<0, 32>(); }
  std::span<const uint8_t, 32> ml_kem_d() const { return seeds_.span().subspan<32, 32>(); }
  std::span<const uint8_t, 32> ml_kem_z() const { return seeds_.span().subspan<64, 32>(); }
  std::span<const uint8_t, 32> frodo_seed() const { return seeds_.span().subspan<96, 32>(); }
  std::span<const uint8_t, 32> hqc_seed() const { return seeds_.span().subspan<128, 32>(); }

 private:
  HybridKemSecretKey(SuiteId suite, ByteView seeds);
  friend struct detail::KemKeyExpansionSlot;
  friend CryptoResult<SecretArray<32>> kem_decapsulate(const HybridKemSecretKey&,
                                                       const HybridKemCiphertext&, ByteView);

  SuiteId suite_;
  SecretArray<160> seeds_;
  std::shared_ptr<detail::KemKeyExpansionSlot> expansion_;
};

// Byte form X25519 || ML-KEM || FrodoKEM || HQC; the parts are views into it.
class HybridKemPublicKey {
 public:
  static CryptoResult<HybridKemPublicKey> from_bytes(SuiteId suite, ByteView bytes);

  const Bytes& to_bytes() const { return bytes_; }
  Digest48 fingerprint() const;
  SuiteId suite() const { return suite_; }

  ByteView x25519() const { return ByteView(bytes_).first(32); }
  ByteView ml_kem() const { return ByteView(bytes_).subspan(32, ml_kem_size_); }
  ByteView frodo() const { return ByteView(bytes_).subspan(32 + ml_kem_size_, frodo_size_); }
  ByteView hqc() const { return ByteView(bytes_).subspan(32 + ml_kem_size_ + frodo_size_); }

  friend bool operator==(const HybridKemPublicKey&, const HybridKemPublicKey&) = default;

 private:
  HybridKemPublicKey(SuiteId suite, Bytes bytes);

  SuiteId suite_;
  Bytes bytes_;
  size_t ml_kem_size_;
  size_t frodo_size_;

  friend struct detail::KemKeyExpansionSlot;
};

// Byte form ephemeral X25519 || ML-KEM || FrodoKEM || HQC. It carries no suite: the
// header or the opening key supplies it.
class HybridKemCiphertext {
 public:
  static CryptoResult<HybridKemCiphertext> from_bytes(SuiteId suite, ByteView bytes);

  const Bytes& to_bytes() const { return bytes_; }
  ByteView ephemeral_x25519() const { return ByteView(bytes_).first(32); }
  ByteView ml_kem() const { return ByteView(bytes_).subspan(32, ml_kem_size_); }
  ByteView frodo() const { return ByteView(bytes_).subspan(32 + ml_kem_size_, frodo_size_); }
  ByteView hqc() const { return ByteView(bytes_).subspan(32 + ml_kem_size_ + frodo_size_); }

 private:
  HybridKemCiphertext(SuiteId suite, Bytes bytes);

  Bytes bytes_;
  size_t ml_kem_size_;
  size_t frodo_size_;

  friend CryptoResult<KemEncapsulation> kem_encapsulate(const HybridKemPublicKey&, ByteView);
};

struct KemEncapsulation {
  HybridKemCiphertext ciphertext;
  SharedKey key;
};

CryptoResult<SharedKey> kem_decapsulate(const HybridKemSecretKey& key,
                                        const HybridKemCiphertext& ciphertext, ByteView context);

// HKDF-SHA-384, salt "vova/v1/hybrid-kem/combine", over secrets || x25519_secret, with
// the info string that binds suite, keys, ciphertext digests and context. The recipient key
// and the ciphertext must be of `suite`, the component secrets 32 bytes (96 at suite 3) and
// the X25519 secret 32 bytes; anything else is Malformed (UnsupportedSuite for a suite
// that does not exist).
CryptoResult<SharedKey> kem_combine(SuiteId suite, ByteView component_secrets,
                                    ByteView x25519_secret, const HybridKemCiphertext& ciphertext,
                                    const HybridKemPublicKey& recipient, ByteView context);

// The info string the combiner binds (exposed so tests can rebuild it independently).
Bytes kem_combine_info(SuiteId suite, const HybridKemCiphertext& ciphertext,
                       const HybridKemPublicKey& recipient, ByteView context);

struct FrodoKeyPair {
  Bytes public_key;         // 21520 bytes
  SecretBytes secret_key;   // 43088 bytes
};

// FrodoKEM key generation whose 112 random bytes come from SeedRng under the FrodoKEM
// key-generation domain.
FrodoKeyPair frodo_keypair_from_seed(std::span<const uint8_t, 32> seed);

}  // namespace vova
