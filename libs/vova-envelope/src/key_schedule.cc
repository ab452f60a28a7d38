/*
 * Derives every key an envelope uses from one random content key. key_commitment and payload_key
 * derive from it with fixed labels, over the prefix fields and over the prefix hash H. chunk_nonce
 * builds each block's nonce. wrap_cek encapsulates to a recipient under a context of H and the
 * recipient's fingerprint, derives a key-wrapping key, and GCM-seals the content key into a
 * stanza; build_stanzas repeats this per recipient. unwrap_cek reverses it and then rechecks the
 * commitment. The prefix encoding includes the commitment, so the commitment must be set before H
 * is taken and stanzas are built.
 */
#include "key_schedule.h"

#include <algorithm>

#include "wire.h"

namespace vova {
namespace {

constexpr std::string_view kKeyCommitLabel = "vova/v1/envelope/key-commit";
constexpr std::string_view kPayloadKeyLabel = "vova/v1/envelope/payload-key";
constexpr std::string_view kStanzaKekLabel = "vova/v1/envelope/stanza-kek";
// Each key-wrapping key comes from a fresh encapsulation and wraps one content key, so a
// fixed nonce is safe.
constexpr GcmNonce kStanzaNonce{};

using StanzaContext = std::array<uint8_t, 96>;

// H fills bytes 0..47 and the fingerprint 48..95. The same 96 bytes feed the KEM, the KEK
// derivation and the GCM AAD, so a stanza moved to another header or recipient does not open.
StanzaContext stanza_context(const Digest48& header_hash, const Digest48& fingerprint) {
  StanzaContext context;
  std::copy(header_hash.begin(), header_hash.end(), context.begin());
  std::copy(fingerprint.begin(), fingerprint.end(), context.begin() + 48);
  return context;
}

}  // namespace

EnvelopeResult<KeyCommitment> key_commitment(const ContentKey& content_key,
                                             const HeaderPrefix& prefix) {
  // 29 bytes: suite (2) at 0, envelope id (16) at 2, chunk size (4) at 18, nonce prefix (7) at 22.
  // The stored commitment is left out, so computing it does not depend on the field it fills.
  uint8_t context[29];
  envelope_wire::put_be(context, prefix.suite, 2);
  std::copy(prefix.envelope_id.begin(), prefix.envelope_id.end(), context + 2);
  envelope_wire::put_be(context + 18, prefix.chunk_size, 4);
  std::copy(prefix.nonce_prefix.begin(), prefix.nonce_prefix.end(), context + 22);
  auto key = derive_key(content_key, kKeyCommitLabel, context);
  if (!key) return std::unexpected(key.error());
  KeyCommitment out;
  // The commitment is the first out.size() bytes of the derived key.
  std::copy_n(key->data(), out.size(), out.begin());
  return out;
}

EnvelopeResult<DerivedKey> payload_key(const ContentKey& content_key,
                                       const Digest48& header_hash) {
  auto key = derive_key(content_key, kPayloadKeyLabel, header_hash);
  if (!key) return std::unexpected(key.error());
  return *key;
}

GcmNonce chunk_nonce(const HeaderPrefix& prefix, uint32_t counter, BlockDomain domain) {
  GcmNonce nonce;
  std::copy(prefix.nonce_prefix.begin(), prefix.nonce_prefix.end(), nonce.begin());
  // Prefix in bytes 0..6, counter big-endian in 7..10, domain in 11. Counter 1 of a data chunk
  // under prefix 01..07 gives 010203040506070000000100.
  envelope_wire::put_be(nonce.data() + 7, counter, 4);
  nonce[11] = static_cast<uint8_t>(domain);
  return nonce;
}

EnvelopeResult<Stanza> wrap_cek(const Digest48& header_hash, const HybridKemPublicKey& recipient,
                                const ContentKey& content_key) {
  Stanza stanza;
  // The fingerprint comes from the recipient key itself, and unwrap_cek later looks it up from the
  // matching secret key.
  stanza.recipient_fingerprint = recipient.fingerprint();
  const StanzaContext context = stanza_context(header_hash, stanza.recipient_fingerprint);
  auto encapsulation = kem_encapsulate(recipient, context);
  if (!encapsulation) return std::unexpected(encapsulation.error());
  auto kek = derive_key(encapsulation->key, kStanzaKekLabel, context);
  if (!kek) return std::unexpected(kek.error());
  stanza.kem_ciphertext = encapsulation->ciphertext.to_bytes();
  stanza.wrapped_key.resize(kWrappedKeySize);
  // seal writes 32 + 16 = 48 bytes, the encrypted content key followed by its tag, into the
  // wrapped key buffer.
  GcmSealer(kek->span()).seal(kStanzaNonce, context, content_key, stanza.wrapped_key.data());
  return stanza;
}

EnvelopeResult<std::vector<Stanza>> build_stanzas(const Digest48& header_hash,
                                                  std::span<const HybridKemPublicKey> recipients,
                                                  const ContentKey& content_key) {
  std::vector<Stanza> stanzas;
  stanzas.reserve(recipients.size());
  for (const HybridKemPublicKey& recipient : recipients) {
    auto stanza = wrap_cek(header_hash, recipient, content_key);
    // The first failing recipient ends the loop, and no partial list is returned.
    if (!stanza) return std::unexpected(stanza.error());
    stanzas.push_back(std::move(*stanza));
  }
  return stanzas;
}

EnvelopeResult<ContentKey> unwrap_cek(const EnvelopeHeader& header,
                                      const HybridKemSecretKey& own_key) {
  const HeaderPrefix& prefix = header.prefix;
  // A key of another suite cannot match, so it is reported as not a recipient before any KEM work.
  if (own_key.suite() != prefix.suite) return std::unexpected(EnvelopeError::not_recipient());
  const Digest48 fingerprint = own_key.public_key().fingerprint();
  const Digest48 header_hash = prefix.hash();

  // Fingerprints are compared with ct_equal, and the first match wins; a later stanza for the same
  // key is never tried.
  const auto own = std::find_if(header.stanzas.begin(), header.stanzas.end(), [&](const Stanza& s) {
    return ct_equal(s.recipient_fingerprint, fingerprint);
  });
  if (own == header.stanzas.end()) return std::unexpected(EnvelopeError::not_recipient());

  const StanzaContext context = stanza_context(header_hash, fingerprint);
  // from_bytes checks the ciphertext against the prefix's suite, so a wrong length is a malformed
  // error rather than an authentication failure.
  auto ciphertext = HybridKemCiphertext::from_bytes(prefix.suite, own->kem_ciphertext);
  if (!ciphertext) return std::unexpected(ciphertext.error());
  auto shared = kem_decapsulate(own_key, *ciphertext, context);
  if (!shared) return std::unexpected(shared.error());
  auto kek = derive_key(*shared, kStanzaKekLabel, context);
  if (!kek) return std::unexpected(kek.error());

  const ByteView wrapped = own->wrapped_key;
  // A wrapped key shorter than the tag gets an empty buffer, and open returns false, so it
  // surfaces as an authentication failure.
  SecretBytes opened(wrapped.size() < kGcmTagSize ? 0 : wrapped.size() - kGcmTagSize);
  if (!GcmOpener(kek->span()).open(kStanzaNonce, context, wrapped, opened.data())) {
    return std::unexpected(CryptoError::authentication_failed());
  }
  // The length is checked only after the tag verifies, so a wrapped key that opens to 31 or 33
  // bytes is a format error.
  if (opened.size() != 32) return std::unexpected(EnvelopeError::invalid_format("cek length"));
  ContentKey content_key(std::span<const uint8_t, 32>(opened.data(), 32));

  // Recomputing the commitment ties the recovered key to the prefix fields. A stanza carrying
  // another content key under the same H opens fine but fails here.
  auto commitment = key_commitment(content_key, prefix);
  if (!commitment) return std::unexpected(commitment.error());
  if (!ct_equal(*commitment, prefix.key_commitment)) {
    return std::unexpected(EnvelopeError::key_commitment_mismatch());
  }
  return content_key;
}

}  // namespace vova
