/*
 * Finds which of this device's secret KEM keys an envelope is addressed to, and seals objects
 * signed with the device's key. own_kem_key_for searches four places in a fixed order: device keys
 * of each held suite, prekeys found by fingerprint, channel keys, then old device KEM keys. The
 * first match wins. A key that fails to decode, or a channel key of an unknown suite, ends the
 * search with an error even when a later key would match. seal_object takes its suite from the
 * first recipient.
 */
#include "vova/client/keystore/own_keys.h"

#include <algorithm>

#include "identity/hex_text.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/api/unix_time.h"
#include "vova/envelope/seal.h"

namespace vova::client {
namespace {

// Compares this key's public fingerprint against every recipient fingerprint in the envelope.
bool addressed_to(const HybridKemSecretKey& key, const std::vector<Digest48>& recipients) {
  const Digest48 fingerprint = key.public_key().fingerprint();
  return std::find(recipients.begin(), recipients.end(), fingerprint) != recipients.end();
}

}  // namespace

ClientResult<OwnKemKey> own_kem_key_for(const Client& client, const std::vector<Digest48>& recipients) {
  const Secrets& secrets = client.secrets();
  // Device keys are tried first, so a damaged prekey or channel entry never blocks them.
  for (SuiteId suite : held_suites(secrets)) {
    auto keys = device_keys_for_suite(secrets, suite);
    if (!keys) return std::unexpected(keys.error());
    if (addressed_to(keys->kem, recipients)) return OwnKemKey{std::move(keys->kem), std::nullopt};
  }
  // A prekey's map key is its public key's fingerprint, so it is trusted, not recomputed.
  for (const Digest48& fingerprint : recipients) {
    // Prekeys are stored under the lower-hex form of the fingerprint, so each recipient is looked
    // up directly. Only this branch fills prekey_entry, which tells the caller which prekey was
    // used.
    std::string entry = lower_hex(fingerprint);
    auto found = secrets.prekeys.find(entry);
    if (found == secrets.prekeys.end()) continue;
    auto key = kem_secret_from_seed_text(found->second.seed, found->second.suite);
    if (!key) return std::unexpected(key.error());
    return OwnKemKey{std::move(*key), std::move(entry)};
  }
  for (const ChannelKeySecret& channel : secrets.channel_keys) {
    // A channel key outside the base..ultra range ends the search with unsupported_suite instead
    // of being skipped (the test uses suite 9).
    if (channel.suite < kSuiteBase || channel.suite > kSuiteUltra) {
      return std::unexpected(CryptoError::unsupported_suite(channel.suite));
    }
    auto key = held_kem_secret(secrets, channel.seed, channel.suite);
    if (!key) return std::unexpected(key.error());
    if (addressed_to(*key, recipients)) return OwnKemKey{std::move(*key), std::nullopt};
  }
  for (const SecretText& seed : secrets.old_device_kem) {
    // Old device KEM keys are all decoded as base suite keys.
    auto key = held_kem_secret(secrets, seed, kSuiteBase);
    if (!key) return std::unexpected(key.error());
    if (addressed_to(*key, recipients)) return OwnKemKey{std::move(*key), std::nullopt};
  }
  return std::unexpected(EnvelopeError::not_recipient());
}

ClientResult<Bytes> seal_object(const Client& client, ContentKind kind,
                                const std::vector<HybridKemPublicKey>& recipients, ByteView plaintext) {
  return seal_object(client, ObjectSealing{.kind = kind}, recipients, plaintext);
}

ClientResult<Bytes> seal_object(const Client& client, const ObjectSealing& sealing,
                                const std::vector<HybridKemPublicKey>& recipients, ByteView plaintext) {
  // The suite of the first recipient sets the suite of the signing key and of the envelope. With
  // no recipients the base suite is used.
  const SuiteId suite = recipients.empty() ? kSuiteBase : recipients.front().suite();
  auto keys = device_keys_for_suite(client.secrets(), suite);
  if (!keys) return std::unexpected(keys.error());
  EnvelopeMetadata metadata =
      EnvelopeMetadata::make(sealing.kind, client.state().account_id, client.state().device_id);
  metadata.name = sealing.name;
  // created_at is set from the clock at sealing time.
  metadata.created_at = unix_now();
  const SealParams params{.recipients = recipients,
                          .signer = keys->signing,
                          .metadata = std::move(metadata),
                          .chunk_size = sealing.chunk_size,
                          .suite = suite};
  auto sealed = seal_envelope(params, plaintext);
  if (!sealed) return std::unexpected(sealed.error());
  return std::move(*sealed);
}

}  // namespace vova::client
