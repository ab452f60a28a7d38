/*
 * Performs both halves of the hybrid KEM. kem_encapsulate fills one ciphertext buffer laid out as
 * the 32-byte ephemeral X25519 key, then the ML-KEM, FrodoKEM and HQC ciphertexts, and gathers
 * each post-quantum part's 32-byte shared secret into one array. kem_decapsulate recovers the same
 * secrets from those parts with the component keys the secret key derives on first use. Both hand
 * the secrets, the X25519 secret, the ciphertext, a recipient public key and the caller's context
 * to kem_combine, which yields the final key. FrodoKEM and HQC run only at kSuiteUltra; the other
 * suites use only ML-KEM and X25519.
 */
#include <algorithm>

#include "kem/kem_key_expansion.h"
#include "kem/kem_layout.h"
#include "kem/x25519.h"
#include "vova/crypto/kem.h"
#include "vova/crypto/random.h"

namespace vova {

using detail::kem_layout;
using detail::valid_kem_suite;

CryptoResult<KemEncapsulation> kem_encapsulate(const HybridKemPublicKey& recipient,
                                               ByteView context) {
  const SuiteId suite = recipient.suite();
  if (!valid_kem_suite(suite)) return std::unexpected(CryptoError::unsupported_suite(suite));
  const auto layout = kem_layout(suite);
  Bytes ciphertext(layout.ciphertext_size());
  MutableByteView ct(ciphertext);
  // The first 32 bytes are left for the ephemeral X25519 public key, which is written after the
  // post-quantum parts. Below kSuiteUltra the FrodoKEM and HQC lengths are zero, so frodo_ct and
  // hqc_ct are empty views at the end; suite 1, for example, is 32 + 1088 = 1120 bytes.
  MutableByteView ml_ct = ct.subspan(32, layout.ml_kem_ciphertext);
  MutableByteView frodo_ct = ct.subspan(32 + layout.ml_kem_ciphertext, layout.frodo_ciphertext);
  MutableByteView hqc_ct = ct.subspan(32 + layout.ml_kem_ciphertext + layout.frodo_ciphertext);
  // ML-KEM || FrodoKEM || HQC shared secrets, in that order.
  SecretArray<96> secrets;
  // Only the first secrets_size bytes go to the combiner. It is 32 for ML-KEM alone and is raised
  // to 96 only after FrodoKEM and HQC have both succeeded.
  size_t secrets_size = 32;

  // A key of the wrong length is refused with its own error before its contents are checked.
  if (recipient.ml_kem().size() != layout.ml_kem_public_key) {
    return std::unexpected(CryptoError::malformed("ML-KEM key length"));
  }
  if (!pq::ml_kem_check_encapsulation_key(layout.ml_kem_level, recipient.ml_kem())) {
    return std::unexpected(CryptoError::malformed("ML-KEM encapsulation key invalid"));
  }
  {
    // m is the random input to ML-KEM encapsulation and the first draw from the random source. A
    // failure in that draw is returned unchanged.
    auto m = random_array<32>();
    if (!m) return std::unexpected(m.error());
    if (!pq::ml_kem_encapsulate(layout.ml_kem_level, recipient.ml_kem(), m->span(), ml_ct,
                                secrets.span().subspan<0, 32>())) {
      return std::unexpected(CryptoError::malformed("ML-KEM encapsulation key invalid"));
    }
  }

  if (suite == kSuiteUltra) {
    if (recipient.frodo().size() != pq::kFrodoPublicKeySize) {
      return std::unexpected(CryptoError::malformed("FrodoKEM public key"));
    }
    SystemRng rng;
    if (auto r = pq::frodo_encapsulate(recipient.frodo(), rng, frodo_ct,
                                       secrets.span().subspan<32, 32>());
        !r) {
      // A random-source failure keeps its own kind, so callers see RngFailure. Any other FrodoKEM
      // failure is reported as a malformed key.
      if (r.error().kind() == CryptoErrorKind::RngFailure) return std::unexpected(r.error());
      return std::unexpected(CryptoError::malformed("FrodoKEM encapsulation"));
    }
    if (recipient.hqc().size() != pq::kHqcPublicKeySize) {
      return std::unexpected(CryptoError::malformed("HQC public key"));
    }
    if (auto r = pq::hqc_encapsulate(recipient.hqc(), rng, hqc_ct,
                                     secrets.span().subspan<64, 32>());
        !r) {
      // HQC errors pass through unchanged.
      return std::unexpected(r.error());
    }
    secrets_size = 96;
  }

  // The ephemeral scalar is drawn last, after every post-quantum part, so a recipient with a weak
  // X25519 key still causes all the earlier draws.
  auto ephemeral = random_array<32>();
  if (!ephemeral) return std::unexpected(ephemeral.error());
  x25519::public_key(ephemeral->span(), ct.first<32>());
  SecretArray<32> x25519_secret;
  // A false result from shared_secret is reported as non-contributory. This check comes only after
  // all the post-quantum work has run.
  if (!x25519::shared_secret(ephemeral->span(), recipient.x25519().first<32>(),
                             x25519_secret.span())) {
    return std::unexpected(CryptoError::non_contributory());
  }

  // The ciphertext is sealed before combining because the combiner hashes its parts. The recipient
  // key is bound exactly as the caller gave it, while decapsulation binds the key derived from the
  // seeds, so if they differ in any byte the two sides get different keys.
  HybridKemCiphertext sealed(suite, std::move(ciphertext));
  auto key = kem_combine(suite, ByteView(secrets).first(secrets_size), x25519_secret, sealed,
                         recipient, context);
  if (!key) return std::unexpected(key.error());
  return KemEncapsulation{std::move(sealed), *key};
}

CryptoResult<SharedKey> kem_decapsulate(const HybridKemSecretKey& key,
                                        const HybridKemCiphertext& ciphertext, ByteView context) {
  const SuiteId suite = key.suite();
  if (!valid_kem_suite(suite)) return std::unexpected(CryptoError::unsupported_suite(suite));
  const auto layout = kem_layout(suite);
  // A ciphertext carries no suite, only the part lengths fixed when it was parsed. Comparing each
  // part with this key's layout refuses a ciphertext parsed under another suite.
  if (ciphertext.ml_kem().size() != layout.ml_kem_ciphertext ||
      ciphertext.frodo().size() != layout.frodo_ciphertext ||
      ciphertext.hqc().size() != layout.hqc_ciphertext) {
    return std::unexpected(CryptoError::malformed("hybrid KEM ciphertext length"));
  }

  // The key's derived parts are made on its first use only, so a held key pays for the
  // decapsulations alone.
  const detail::KemKeyExpansion& own = detail::KemKeyExpansionSlot::of(key);
  SecretArray<96> secrets;
  size_t secrets_size = 32;
  // A failure here is reported as a malformed ciphertext. A well-formed but altered ciphertext
  // still succeeds and yields a different key.
  if (!pq::ml_kem_decapsulate(layout.ml_kem_level, own.ml_kem_dk, ciphertext.ml_kem(),
                              secrets.span().subspan<0, 32>())) {
    return std::unexpected(CryptoError::malformed("ML-KEM ciphertext"));
  }
  if (suite == kSuiteUltra) {
    if (!pq::frodo_decapsulate(own.frodo_sk, ciphertext.frodo(),
                               secrets.span().subspan<32, 32>())) {
      return std::unexpected(CryptoError::malformed("FrodoKEM ciphertext"));
    }
    if (!pq::hqc_decapsulate(own.hqc_sk, ciphertext.hqc(), secrets.span().subspan<64, 32>())) {
      return std::unexpected(CryptoError::malformed("HQC ciphertext"));
    }
    secrets_size = 96;
  }

  SecretArray<32> x25519_secret;
  // The peer key is the ciphertext's ephemeral X25519 key, and an all-zero one fails here as
  // non-contributory.
  if (!x25519::shared_secret(key.x25519_scalar(), ciphertext.ephemeral_x25519().first<32>(),
                             x25519_secret.span())) {
    return std::unexpected(CryptoError::non_contributory());
  }
  // own.public_key, derived from the seeds, is what gets bound, not any received copy of the
  // public key.
  return kem_combine(suite, ByteView(secrets).first(secrets_size), x25519_secret, ciphertext,
                     own.public_key, context);
}

}  // namespace vova
