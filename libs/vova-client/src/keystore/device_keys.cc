/*
 * Turns the base64url seed texts kept in Secrets into signing and KEM keys, generates new device
 * keys, and changes the keys kept on a Client. Base suite keys live in device_sig and device_kem,
 * and other suites live in suite_keys entries. KEM secrets are looked up in, and added to, the
 * kem_keys cache by suite and seed text. Seed texts that fail to decode are reported as locked.
 * rotate_channel_key and set_default_suite change the client and then save it.
 */
#include "vova/client/keystore/device_keys.h"

#include <string>

#include "vova/client/common/base64.h"
#include "vova/client/keystore/channel_epochs.h"

namespace vova::client {
namespace {

// Any decode failure becomes locked rather than a decoding error.
ClientResult<SecretBytes> decode_seed(std::string_view text) {
  auto bytes = base64url_decode_secret(text);
  if (!bytes) return std::unexpected(ClientError::locked());
  return std::move(*bytes);
}

// Key is HybridSigningKey or HybridKemSecretKey: both are made from their seed form.
template <typename Key>
ClientResult<Key> key_from_seed_text(std::string_view seed_text, SuiteId suite) {
  auto seed = decode_seed(seed_text);
  if (!seed) return std::unexpected(seed.error());
  // Any parse error of the key type is passed on unchanged.
  auto key = Key::from_bytes(suite, *seed);
  if (!key) return std::unexpected(key.error());
  return std::move(*key);
}

ClientError no_keys(SuiteId suite) {
  return ClientError::invalid_input("this device has no " + std::string(suite_level_name(suite)) + " keys");
}

// A new key pair of one suite, with the seed texts that Secrets stores.
struct GeneratedKeys {
  HybridSigningKey signing;
  HybridKemSecretKey kem;
  SecretText sig_text;
  SecretText kem_text;
};

// Both keys are generated before any encoding, so a failure in either leaves no seed text behind.
ClientResult<GeneratedKeys> generate_keys(SuiteId suite) {
  auto signing = HybridSigningKey::generate(suite);
  if (!signing) return std::unexpected(signing.error());
  auto kem = HybridKemSecretKey::generate(suite);
  if (!kem) return std::unexpected(kem.error());
  SecretText sig_text = base64url_encode_secret(signing->to_bytes());
  SecretText kem_text = base64url_encode_secret(kem->to_bytes());
  return GeneratedKeys{std::move(*signing), std::move(*kem), std::move(sig_text), std::move(kem_text)};
}

}  // namespace

ClientResult<HybridSigningKey> signing_key_from_seed_text(std::string_view seed_text, SuiteId suite) {
  return key_from_seed_text<HybridSigningKey>(seed_text, suite);
}

ClientResult<HybridKemSecretKey> kem_secret_from_seed_text(std::string_view seed_text, SuiteId suite) {
  return key_from_seed_text<HybridKemSecretKey>(seed_text, suite);
}

ClientResult<HybridKemSecretKey> held_kem_secret(const Secrets& secrets, std::string_view seed_text,
                                                 SuiteId suite) {
  // A cached key for this suite and seed text is returned as it is; only successful parses are
  // added to the cache.
  if (auto held = secrets.kem_keys.find(suite, seed_text)) return std::move(*held);
  auto key = kem_secret_from_seed_text(seed_text, suite);
  if (key) secrets.kem_keys.keep(suite, seed_text, *key);
  return key;
}

ClientResult<HybridSigningKey> device_signing_key(const Secrets& secrets) {
  // The device signing key is always read at the base suite.
  return signing_key_from_seed_text(secrets.device_sig, kSuiteBase);
}

ClientResult<HybridKemSecretKey> device_kem_secret(const Secrets& secrets) {
  return held_kem_secret(secrets, secrets.device_kem, kSuiteBase);
}

ClientResult<SuiteKeys> device_keys_for_suite(const Secrets& secrets, SuiteId suite) {
  std::string_view sig_text = secrets.device_sig;
  std::string_view kem_text = secrets.device_kem;
  // Base keys come from the top-level fields; any other suite needs a suite_keys entry, and the
  // first entry whose suite matches is used.
  if (suite != kSuiteBase) {
    auto entry = std::find_if(secrets.suite_keys.begin(), secrets.suite_keys.end(),
                              [&](const SuiteSecret& s) { return s.suite == suite; });
    if (entry == secrets.suite_keys.end()) return std::unexpected(no_keys(suite));
    sig_text = entry->sig;
    kem_text = entry->kem;
  }
  auto signing = signing_key_from_seed_text(sig_text, suite);
  if (!signing) return std::unexpected(signing.error());
  auto kem = held_kem_secret(secrets, kem_text, suite);
  if (!kem) return std::unexpected(kem.error());
  return SuiteKeys{std::move(*signing), std::move(*kem)};
}

std::vector<SuiteId> held_suites(const Secrets& secrets) {
  // Base comes first and is always listed; other entries follow in stored order if their suite is
  // within base to ultra.
  std::vector<SuiteId> suites = {kSuiteBase};
  for (const SuiteSecret& entry : secrets.suite_keys) {
    if (entry.suite >= kSuiteBase && entry.suite <= kSuiteUltra) suites.push_back(entry.suite);
  }
  return suites;
}

ClientResult<Bytes> own_key_sets(const Secrets& secrets) {
  std::vector<SuiteKeySet> sets;
  for (SuiteId suite : held_suites(secrets)) {
    // Base keys are the primary set, so only the other held suites are encoded; any failing suite
    // aborts the whole list.
    if (suite == kSuiteBase) continue;
    auto keys = device_keys_for_suite(secrets, suite);
    if (!keys) return std::unexpected(keys.error());
    sets.push_back(SuiteKeySet{keys->signing.verifying_key(), keys->kem.public_key()});
  }
  auto encoded = encode_suite_key_sets(sets);
  if (!encoded) return std::unexpected(encoded.error());
  return std::move(*encoded);
}

ClientResult<NewDeviceKeys> generate_device_secrets() {
  auto base = generate_keys(kSuiteBase);
  if (!base) return std::unexpected(base.error());
  Secrets secrets;
  secrets.device_sig = std::move(base->sig_text);
  secrets.device_kem = std::move(base->kem_text);
  std::vector<SuiteKeySet> key_sets;
  // Each new device gets strong and ultra keys beside base; key_sets lists their public halves in
  // that order, matching suite_keys.
  for (SuiteId suite : {kSuiteStrong, kSuiteUltra}) {
    auto keys = generate_keys(suite);
    if (!keys) return std::unexpected(keys.error());
    key_sets.push_back(SuiteKeySet{keys->signing.verifying_key(), keys->kem.public_key()});
    secrets.suite_keys.emplace_back(suite, std::move(keys->sig_text), std::move(keys->kem_text));
  }
  return NewDeviceKeys{std::move(secrets), std::move(base->signing), std::move(base->kem),
                       std::move(key_sets)};
}

ClientResult<SecretText> rotate_channel_key(Client& client, GroupMeta& group, SuiteId suite) {
  // The epoch is raised before the key is made, so the new key is stored under the next epoch; for
  // example, epoch 4 becomes 5.
  ++group.epoch;
  auto key = HybridKemSecretKey::generate(suite);
  if (!key) return std::unexpected(key.error());
  SecretText seed = base64url_encode_secret(key->to_bytes());
  client.secrets().channel_keys.emplace_back(secret_text(group.id), group.epoch, suite, seed);
  // Older epochs of the group beyond the kept count are moved out of the secrets before saving.
  auto taken = take_old_channel_epochs(client.secrets(), group.id);
  if (auto written = save_keystore(client); !written) {
    // If the save fails, the taken epochs are put back in memory and the error is returned.
    restore_channel_epochs(client.secrets(), std::move(taken));
    return std::unexpected(written.error());
  }
  return seed;
}

ClientResult<void> set_default_suite(Client& client, SuiteId suite) {
  const std::vector<SuiteId> held = held_suites(client.secrets());
  // Only a suite with held keys can become the default, and the change is saved at once.
  if (std::find(held.begin(), held.end(), suite) == held.end()) return std::unexpected(no_keys(suite));
  client.state().default_suite = suite;
  return save_state(client);
}

ClientResult<HybridSigningKey> aik_signing_key(const Secrets& secrets) {
  // Only a device holding the account identity key seed counts as a manager.
  if (!secrets.aik) return std::unexpected(ClientError::not_manager());
  auto seed = decode_seed(*secrets.aik);
  if (!seed) return std::unexpected(seed.error());
  return signing_key_from_seed(*seed, secrets.aik_suite);
}

ClientResult<HybridSigningKey> signing_key_from_seed(ByteView seed, uint16_t suite) {
  // Suite 0 is chosen from the seed length: an ultra-sized seed means ultra, and any other size
  // means base.
  if (suite == 0) suite = seed.size() == hybrid_signing_seed_size(kSuiteUltra) ? kSuiteUltra : kSuiteBase;
  // Ids above ultra are refused before parsing.
  if (suite > kSuiteUltra) return std::unexpected(CryptoError::unsupported_suite(suite));
  auto key = HybridSigningKey::from_bytes(suite, seed);
  if (!key) return std::unexpected(key.error());
  return std::move(*key);
}

}  // namespace vova::client
