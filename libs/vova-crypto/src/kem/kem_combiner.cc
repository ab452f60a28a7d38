/*
 * Derives the hybrid KEM's final key with HKDF-SHA-384. kem_combine_info builds an info string
 * binding the suite, both X25519 keys and SHA-384 digests of each post-quantum ciphertext and
 * public key, with the caller's context appended raw. kem_combine first checks that the suite,
 * ciphertext and recipient agree and that the secrets have the suite's lengths. It then runs HKDF
 * with a fixed label as salt over the component secrets followed by the X25519 secret.
 */
#include "vova/crypto/kem.h"
#include "vova/crypto/hkdf.h"

namespace vova {

Bytes kem_combine_info(SuiteId suite, const HybridKemCiphertext& ciphertext,
                       const HybridKemPublicKey& recipient, ByteView context) {
  Bytes info;
  // 354 is the suite-3 fixed part, 2 + 48 + 32 + 32 + 48 + 4 × 48; the other suites use 162 of it.
  info.reserve(354 + context.size());
  auto append = [&info](ByteView bytes) { info.insert(info.end(), bytes.begin(), bytes.end()); };
  // The large parts go in as 48-byte SHA-384 digests, while the 32-byte X25519 keys go in raw.
  auto append_digest = [&append](ByteView bytes) { append(sha384(bytes)); };
  const uint8_t suite_be[2] = {static_cast<uint8_t>(suite >> 8), static_cast<uint8_t>(suite)};
  append(suite_be);
  append_digest(ciphertext.ml_kem());
  append(ciphertext.ephemeral_x25519());
  append(recipient.x25519());
  append_digest(recipient.ml_kem());
  if (suite == kSuiteUltra) {
    append_digest(ciphertext.frodo());
    append_digest(recipient.frodo());
    append_digest(ciphertext.hqc());
    append_digest(recipient.hqc());
  }
  // The context goes last with no length prefix, so callers rely on the fixed part's length to
  // separate it.
  append(context);
  return info;
}

CryptoResult<SharedKey> kem_combine(SuiteId suite, ByteView component_secrets,
                                    ByteView x25519_secret, const HybridKemCiphertext& ciphertext,
                                    const HybridKemPublicKey& recipient, ByteView context) {
  // A key bound to another suite, or a secret of another length, would give a key that the
  // other side never derives (or one that leans on fewer component secrets than the suite
  // promises).
  const size_t ciphertext_size = hybrid_kem_ciphertext_size(suite);
  // A size of zero marks an unsupported suite.
  if (ciphertext_size == 0) return std::unexpected(CryptoError::unsupported_suite(suite));
  // Ciphertexts carry no suite, so their total length is what gets compared with the suite.
  if (recipient.suite() != suite || ciphertext.to_bytes().size() != ciphertext_size) {
    return std::unexpected(CryptoError::malformed("combiner suite"));
  }
  // ML-KEM's 32 bytes, then at suite 3 FrodoKEM's 32 and HQC's 32.
  const size_t secrets_size = suite == kSuiteUltra ? 96 : 32;
  if (component_secrets.size() != secrets_size || x25519_secret.size() != 32) {
    return std::unexpected(CryptoError::malformed("combiner secret length"));
  }
  SecretBytes ikm;
  ikm.reserve(component_secrets.size() + x25519_secret.size());
  // Component secrets come first and the X25519 secret last; the test's reference HKDF relies on
  // this order.
  ikm.insert(ikm.end(), component_secrets.begin(), component_secrets.end());
  ikm.insert(ikm.end(), x25519_secret.begin(), x25519_secret.end());
  const Bytes info = kem_combine_info(suite, ciphertext, recipient, context);
  SharedKey key;
  // The label is the HKDF salt, and the output fills the whole SharedKey.
  if (auto derived = hkdf_sha384(as_bytes("vova/v1/hybrid-kem/combine"), ikm, info, key.span());
      !derived) {
    return std::unexpected(derived.error());
  }
  return key;
}

}  // namespace vova
