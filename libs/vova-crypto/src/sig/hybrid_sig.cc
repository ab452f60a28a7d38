/*
 * Combines Ed25519, ML-DSA and, for the Ultra suite, SLH-DSA into one hybrid signature that is
 * valid only when every component verifies. Signing keys are stored as concatenated seeds (Ed25519
 * 32, ML-DSA 32, SLH-DSA 96). Verifying keys and signatures are concatenated component encodings
 * in the same order, with sizes chosen by suite. Every component signs the same frame, which puts
 * the suite and context in front of the message.
 */
#include <algorithm>

#include "pq/ml_dsa.h"
#include "pq/slh_dsa.h"
#include "sig/ed25519.h"
#include "vova/crypto/random.h"
#include "vova/crypto/sig.h"

namespace vova {
namespace {

constexpr std::string_view kFramePrefix = "vova/v1/sig";
constexpr size_t kEdSeed = 32;
constexpr size_t kMlDsaSeed = 32;
// Three 32-byte SLH-DSA seeds, taken at offsets 0, 32 and 64 of this part.
constexpr size_t kSlhSeeds = 96;

// Suites are accepted as a closed range from kSuiteBase to kSuiteUltra; every size helper returns
// 0 outside it.
bool valid_suite(SuiteId suite) { return suite >= kSuiteBase && suite <= kSuiteUltra; }

// Any suite other than kSuiteBase uses the 87 level.
pq::MlDsaLevel ml_dsa_level(SuiteId suite) {
  return suite == kSuiteBase ? pq::MlDsaLevel::k65 : pq::MlDsaLevel::k87;
}

size_t ml_dsa_key_size(SuiteId suite) { return pq::ml_dsa_public_key_size(ml_dsa_level(suite)); }
size_t ml_dsa_sig_size(SuiteId suite) { return pq::ml_dsa_signature_size(ml_dsa_level(suite)); }
// SLH-DSA parts exist only for kSuiteUltra; a size of 0 drops them from every layout.
size_t slh_key_size(SuiteId suite) { return suite == kSuiteUltra ? pq::kSlhDsaPublicKeySize : 0; }
size_t slh_sig_size(SuiteId suite) { return suite == kSuiteUltra ? pq::kSlhDsaSignatureSize : 0; }

}  // namespace

size_t hybrid_signing_seed_size(SuiteId suite) {
  if (!valid_suite(suite)) return 0;
  // Base: 32 + 32 = 64 bytes; Ultra: 64 + 96 = 160.
  return kEdSeed + kMlDsaSeed + (suite == kSuiteUltra ? kSlhSeeds : 0);
}

size_t hybrid_verifying_key_size(SuiteId suite) {
  if (!valid_suite(suite)) return 0;
  return ed25519::kPublicKeySize + ml_dsa_key_size(suite) + slh_key_size(suite);
}

size_t hybrid_signature_size(SuiteId suite) {
  if (!valid_suite(suite)) return 0;
  return ed25519::kSignatureSize + ml_dsa_sig_size(suite) + slh_sig_size(suite);
}

// The frame is the 11 prefix bytes, the suite as two big-endian bytes, one context-length byte,
// the context, then the message. Example: suite 0x0102 with a 3-byte context adds 01 02 03 after
// the prefix.
CryptoResult<Bytes> frame_signed_message(SuiteId suite, ByteView context, ByteView message) {
  if (context.size() > kMaxSignatureContext) {
    return std::unexpected(CryptoError::malformed("signature context too long"));
  }
  Bytes frame;
  frame.reserve(kFramePrefix.size() + 3 + context.size() + message.size());
  frame.insert(frame.end(), kFramePrefix.begin(), kFramePrefix.end());
  frame.push_back(static_cast<uint8_t>(suite >> 8));
  frame.push_back(static_cast<uint8_t>(suite));
  // The length is stored in one byte, so it is exact only while kMaxSignatureContext is at most
  // 255.
  frame.push_back(static_cast<uint8_t>(context.size()));
  frame.insert(frame.end(), context.begin(), context.end());
  frame.insert(frame.end(), message.begin(), message.end());
  return frame;
}

// Copies seeds into the start of seeds_; both callers pass exactly hybrid_signing_seed_size bytes,
// at most 160.
HybridSigningKey::HybridSigningKey(SuiteId suite, ByteView seeds) : suite_(suite) {
  std::copy(seeds.begin(), seeds.end(), seeds_.data());
}

CryptoResult<HybridSigningKey> HybridSigningKey::generate(SuiteId suite) {
  if (!valid_suite(suite)) return std::unexpected(CryptoError::unsupported_suite(suite));
  // 160 bytes hold the largest seed form, Ultra's; Base uses only the first 64.
  SecretArray<160> seeds;
  MutableByteView all = seeds.span();
  // Each component seed is its own fill_random request, so Base asks twice and Ultra three times;
  // the first failure is returned as it is.
  if (auto r = fill_random(all.subspan(0, kEdSeed)); !r) return std::unexpected(r.error());
  if (auto r = fill_random(all.subspan(kEdSeed, kMlDsaSeed)); !r) {
    return std::unexpected(r.error());
  }
  if (suite == kSuiteUltra) {
    if (auto r = fill_random(all.subspan(kEdSeed + kMlDsaSeed, kSlhSeeds)); !r) {
      return std::unexpected(r.error());
    }
  }
  return HybridSigningKey(suite, ByteView(seeds).first(hybrid_signing_seed_size(suite)));
}

CryptoResult<HybridSigningKey> HybridSigningKey::from_bytes(SuiteId suite, ByteView seed_form) {
  if (!valid_suite(suite)) return std::unexpected(CryptoError::unsupported_suite(suite));
  if (seed_form.size() != hybrid_signing_seed_size(suite)) {
    return std::unexpected(CryptoError::malformed("hybrid signing seed length"));
  }
  return HybridSigningKey(suite, seed_form);
}

// Returns the seed form that from_bytes accepts for the same suite.
SecretBytes HybridSigningKey::to_bytes() const {
  return SecretBytes(seeds_.data(), seeds_.data() + hybrid_signing_seed_size(suite_));
}

// Derives each public part from its own seed slice into the matching slice of the layout; the
// SLH-DSA part takes the rest of the buffer.
HybridVerifyingKey HybridSigningKey::verifying_key() const {
  Bytes bytes(hybrid_verifying_key_size(suite_));
  MutableByteView out(bytes);
  ed25519::public_key_from_seed(seeds_.span().subspan<0, kEdSeed>(),
                                out.subspan<0, ed25519::kPublicKeySize>());
  const size_t ml_size = ml_dsa_key_size(suite_);
  // Cannot fail: seeds and outputs have their fixed sizes.
  (void)pq::ml_dsa_public_key(ml_dsa_level(suite_), seeds_.span().subspan<kEdSeed, kMlDsaSeed>(),
                        out.subspan(ed25519::kPublicKeySize, ml_size));
  if (suite_ == kSuiteUltra) {
    auto slh = seeds_.span().subspan<kEdSeed + kMlDsaSeed, kSlhSeeds>();
    (void)pq::slh_dsa_public_key(slh.subspan<0, 32>(), slh.subspan<32, 32>(), slh.subspan<64, 32>(),
                           out.subspan(ed25519::kPublicKeySize + ml_size));
  }
  return HybridVerifyingKey(suite_, std::move(bytes));
}

CryptoResult<HybridVerifyingKey> HybridVerifyingKey::from_bytes(SuiteId suite, ByteView bytes) {
  if (!valid_suite(suite)) return std::unexpected(CryptoError::unsupported_suite(suite));
  if (bytes.size() != hybrid_verifying_key_size(suite)) {
    return std::unexpected(CryptoError::malformed("hybrid verifying key length"));
  }
  // Only the Ed25519 part is checked here: undecodable and small-order keys are refused, and
  // mixed-order keys pass.
  switch (ed25519::classify_public_key(bytes.first<ed25519::kPublicKeySize>())) {
    case ed25519::PointClass::kUndecodable:
      return std::unexpected(CryptoError::malformed("Ed25519 key"));
    case ed25519::PointClass::kSmallOrder:
      return std::unexpected(CryptoError::malformed("weak Ed25519 key"));
    case ed25519::PointClass::kValid:
      break;
  }
  // The ML-DSA and SLH-DSA parts are decoded only when a signature is verified.
  return HybridVerifyingKey(suite, Bytes(bytes.begin(), bytes.end()));
}

ByteView HybridVerifyingKey::ml_dsa_key() const {
  return ByteView(bytes_).subspan(ed25519::kPublicKeySize, ml_dsa_key_size(suite_));
}

ByteView HybridVerifyingKey::slh_dsa_key() const {
  // Empty for suites other than Ultra, whose layout ends after the ML-DSA key.
  return ByteView(bytes_).subspan(ed25519::kPublicKeySize + ml_dsa_key_size(suite_));
}

Digest48 HybridVerifyingKey::fingerprint() const {
  // The suite is hashed in front of the key bytes, so identical bytes under two suites give
  // different fingerprints.
  const uint8_t suite_be[2] = {static_cast<uint8_t>(suite_ >> 8), static_cast<uint8_t>(suite_)};
  return labelled_hash("vova/v1/fp/sig", {ByteView(suite_be), ByteView(bytes_)});
}

CryptoResult<HybridSignature> hybrid_sign(const HybridSigningKey& key, ByteView context,
                                          ByteView message) {
  const SuiteId suite = key.suite_;
  auto frame = frame_signed_message(suite, context, message);
  if (!frame) return std::unexpected(frame.error());
  if (!valid_suite(suite)) return std::unexpected(CryptoError::unsupported_suite(suite));

  // Layout: Ed25519's 64 bytes, then the ML-DSA signature, then for Ultra the SLH-DSA signature in
  // the remaining bytes.
  HybridSignature signature(hybrid_signature_size(suite));
  MutableByteView out(signature);
  auto seeds = key.seeds_.span();
  ed25519::sign(seeds.subspan<0, kEdSeed>(), *frame, out.subspan<0, ed25519::kSignatureSize>());

  const size_t ml_size = ml_dsa_sig_size(suite);
  // ML-DSA and SLH-DSA also take the context separately, on top of the frame that already contains
  // it.
  if (!pq::ml_dsa_sign(ml_dsa_level(suite), seeds.subspan<kEdSeed, kMlDsaSeed>(), context, *frame,
                       out.subspan(ed25519::kSignatureSize, ml_size))) {
    return std::unexpected(CryptoError::malformed("ML-DSA signing failed"));
  }
  if (suite == kSuiteUltra) {
    auto slh = seeds.subspan<kEdSeed + kMlDsaSeed, kSlhSeeds>();
    if (!pq::slh_dsa_sign(slh.subspan<0, 32>(), slh.subspan<32, 32>(), slh.subspan<64, 32>(),
                          context, *frame, out.subspan(ed25519::kSignatureSize + ml_size))) {
      return std::unexpected(CryptoError::malformed("SLH-DSA signing failed"));
    }
  }
  return signature;
}

CryptoResult<void> hybrid_verify(const HybridVerifyingKey& key, ByteView context,
                                 ByteView message, ByteView signature) {
  const SuiteId suite = key.suite();
  if (!valid_suite(suite)) return std::unexpected(CryptoError::unsupported_suite(suite));
  // A wrong length is reported as an invalid signature before any component runs.
  if (signature.size() != hybrid_signature_size(suite)) {
    return std::unexpected(CryptoError::signature_invalid());
  }
  auto frame = frame_signed_message(suite, context, message);
  if (!frame) return std::unexpected(frame.error());

  // Every component runs whatever the others gave, so the result tells nothing about
  // which one failed.
  bool ok = ed25519::verify(key.ed25519_key().first<ed25519::kPublicKeySize>(), *frame,
                            signature.first<ed25519::kSignatureSize>());
  const size_t ml_size = ml_dsa_sig_size(suite);
  // The length check guards ml_dsa_verify; && skips that call only when the key slice has the
  // wrong size.
  ok &= key.ml_dsa_key().size() == ml_dsa_key_size(suite) &&
        pq::ml_dsa_verify(ml_dsa_level(suite), key.ml_dsa_key(), context, *frame,
                          signature.subspan(ed25519::kSignatureSize, ml_size))
            .has_value();
  if (suite == kSuiteUltra) {
    ok &= key.slh_dsa_key().size() == pq::kSlhDsaPublicKeySize &&
          pq::slh_dsa_verify(key.slh_dsa_key(), context, *frame,
                             signature.subspan(ed25519::kSignatureSize + ml_size))
              .has_value();
  }
  if (!ok) return std::unexpected(CryptoError::signature_invalid());
  return {};
}

}  // namespace vova
