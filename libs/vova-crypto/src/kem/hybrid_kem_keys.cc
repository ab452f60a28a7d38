/*
 * Handles the hybrid KEM's serialized forms and sizes. A secret key is held as its seed form
 * (X25519 scalar, ML-KEM d and z, and at kSuiteUltra the FrodoKEM and HQC seeds) plus a shared
 * slot that derives its public key and component secret keys on first use. Public keys and
 * ciphertexts are byte strings: their parsers check the total length against the suite's layout,
 * and their constructors record the part sizes used to split the bytes later. Each size query
 * returns 0 for an unknown suite.
 */
#include <algorithm>

#include "kem/kem_key_expansion.h"
#include "kem/kem_layout.h"
#include "vova/crypto/kem.h"
#include "vova/crypto/random.h"

namespace vova {

using detail::kem_layout;
using detail::valid_kem_suite;

size_t hybrid_kem_secret_size(SuiteId suite) {
  if (!valid_kem_suite(suite)) return 0;
  // The seed form is a 32-byte X25519 scalar plus 64 bytes of ML-KEM d and z, with 32 more bytes
  // each for the FrodoKEM and HQC seeds at kSuiteUltra: 96 or 160 bytes.
  return suite == kSuiteUltra ? 160 : 96;
}

size_t hybrid_kem_public_key_size(SuiteId suite) {
  return valid_kem_suite(suite) ? kem_layout(suite).public_key_size() : 0;
}

size_t hybrid_kem_ciphertext_size(SuiteId suite) {
  return valid_kem_suite(suite) ? kem_layout(suite).ciphertext_size() : 0;
}

std::optional<SuiteId> kem_suite_for_public_key_length(size_t length) {
  // The three suites' public key lengths differ (1216, 1600 and 30357 in the tests), so at most
  // one suite matches.
  for (SuiteId suite : {kSuiteBase, kSuiteStrong, kSuiteUltra}) {
    if (length == hybrid_kem_public_key_size(suite)) return suite;
  }
  return std::nullopt;
}

// The seeds are copied without a length check, so callers must pass at most 160 bytes, the size of
// seeds_. A new key gets its own empty expansion slot, while copies share the pointer and with it
// whatever the slot derives.
HybridKemSecretKey::HybridKemSecretKey(SuiteId suite, ByteView seeds)
    : suite_(suite), expansion_(std::make_shared<detail::KemKeyExpansionSlot>()) {
  std::copy(seeds.begin(), seeds.end(), seeds_.data());
}

HybridKemSecretKey::~HybridKemSecretKey() = default;

void HybridKemSecretKey::zeroize() {
  // After this, public_key() and decapsulation derive from the fresh SecretArray, not from the old
  // seeds.
  seeds_ = SecretArray<160>();
  // Copies keep what they share; this key lets go of it.
  expansion_ = std::make_shared<detail::KemKeyExpansionSlot>();
}

CryptoResult<HybridKemSecretKey> HybridKemSecretKey::generate(SuiteId suite) {
  if (!valid_kem_suite(suite)) return std::unexpected(CryptoError::unsupported_suite(suite));
  SecretArray<160> seeds;
  MutableByteView all = seeds.span();
  // Draw order: X25519 scalar, then d and z in one draw, then the FrodoKEM and HQC seeds.
  const size_t draws[] = {32, 64, 32, 32};
  // Below kSuiteUltra only the first two draws are made, so at ends at 96 or 160, matching
  // hybrid_kem_secret_size.
  const size_t count = suite == kSuiteUltra ? 4 : 2;
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    // A failing draw returns its error at once, and the partly filled seeds go away with the local
    // array.
    if (auto r = fill_random(all.subspan(at, draws[i])); !r) return std::unexpected(r.error());
    at += draws[i];
  }
  return HybridKemSecretKey(suite, ByteView(seeds).first(at));
}

CryptoResult<HybridKemSecretKey> HybridKemSecretKey::from_bytes(SuiteId suite,
                                                                ByteView seed_form) {
  if (!valid_kem_suite(suite)) return std::unexpected(CryptoError::unsupported_suite(suite));
  // The length must equal the suite's seed form exactly, so 160 bytes are refused at suite 1 and
  // 96 bytes at suite 3.
  if (seed_form.size() != hybrid_kem_secret_size(suite)) {
    return std::unexpected(CryptoError::malformed("hybrid KEM secret length"));
  }
  return HybridKemSecretKey(suite, seed_form);
}

SecretBytes HybridKemSecretKey::to_bytes() const {
  // Only the suite's share of seeds_ is returned, so the trailing 64 bytes are left out below
  // kSuiteUltra.
  return SecretBytes(seeds_.data(), seeds_.data() + hybrid_kem_secret_size(suite_));
}

HybridKemPublicKey HybridKemSecretKey::public_key() const {
  // The first call on this key, or on any copy sharing its slot, runs the expansion. Later calls
  // return the stored public key.
  return detail::KemKeyExpansionSlot::of(*this).public_key;
}

// Does no validation; the part sizes from the layout are later used to split bytes_. from_bytes
// and the key expansion both pass bytes of the suite's full public key size.
HybridKemPublicKey::HybridKemPublicKey(SuiteId suite, Bytes bytes)
    : suite_(suite),
      bytes_(std::move(bytes)),
      ml_kem_size_(kem_layout(suite).ml_kem_public_key),
      frodo_size_(kem_layout(suite).frodo_public_key) {}

CryptoResult<HybridKemPublicKey> HybridKemPublicKey::from_bytes(SuiteId suite, ByteView bytes) {
  if (!valid_kem_suite(suite)) return std::unexpected(CryptoError::unsupported_suite(suite));
  const auto layout = kem_layout(suite);
  if (bytes.size() != layout.public_key_size()) {
    return std::unexpected(CryptoError::malformed("hybrid KEM public key length"));
  }
  // Only the ML-KEM part, at offset 32 after the X25519 key, gets a structural check.
  if (!pq::ml_kem_check_encapsulation_key(layout.ml_kem_level,
                                          bytes.subspan(32, layout.ml_kem_public_key))) {
    return std::unexpected(CryptoError::malformed("ML-KEM encapsulation key invalid"));
  }
  // The X25519, FrodoKEM and HQC parts have no further structure to check; a weak X25519
  // key shows when encapsulating to it.
  return HybridKemPublicKey(suite, Bytes(bytes.begin(), bytes.end()));
}

Digest48 HybridKemPublicKey::fingerprint() const {
  // The suite is hashed as two big-endian bytes ahead of the key, so the same key bytes under
  // different suites give different fingerprints.
  const uint8_t suite_be[2] = {static_cast<uint8_t>(suite_ >> 8), static_cast<uint8_t>(suite_)};
  return labelled_hash("vova/v1/fp/kem", {ByteView(suite_be), ByteView(bytes_)});
}

// No suite is kept, only the ML-KEM and FrodoKEM part sizes. Decapsulation compares the resulting
// part lengths with its own key's layout.
HybridKemCiphertext::HybridKemCiphertext(SuiteId suite, Bytes bytes)
    : bytes_(std::move(bytes)),
      ml_kem_size_(kem_layout(suite).ml_kem_ciphertext),
      frodo_size_(kem_layout(suite).frodo_ciphertext) {}

CryptoResult<HybridKemCiphertext> HybridKemCiphertext::from_bytes(SuiteId suite, ByteView bytes) {
  if (!valid_kem_suite(suite)) return std::unexpected(CryptoError::unsupported_suite(suite));
  if (bytes.size() != kem_layout(suite).ciphertext_size()) {
    return std::unexpected(CryptoError::malformed("hybrid KEM ciphertext length"));
  }
  return HybridKemCiphertext(suite, Bytes(bytes.begin(), bytes.end()));
}

FrodoKeyPair frodo_keypair_from_seed(std::span<const uint8_t, 32> seed) {
  // Drawing from a SeedRng keyed by kFrodoKeygenDomain and the seed ties the generated pair to the
  // seed alone.
  SeedRng rng(kFrodoKeygenDomain, seed);
  FrodoKeyPair pair{Bytes(pq::kFrodoPublicKeySize), SecretBytes(pq::kFrodoSecretKeySize)};
  // A seed expander never fails, so key generation cannot either.
  (void)pq::frodo_keygen(rng, pair.public_key, pair.secret_key);
  return pair;
}

}  // namespace vova
