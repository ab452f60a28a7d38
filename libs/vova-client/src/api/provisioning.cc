#include "vova/client/api/provisioning.h"

#include <utility>

#include "vova/client/common/base64.h"
#include "vova/client/keystore/client_checks.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/keystore/own_keys.h"
#include "vova/envelope/open.h"

namespace vova::client {
namespace {

// The plaintext holds the account identity key's seed whenever one is carried.
struct WipedPlaintext {
  SecretBytes bytes;
};

ClientResult<void> open_into(const Client& client, ByteView envelope, const SignerLookup& signers,
                             WipedPlaintext& plaintext) {
  auto header = read_header(envelope, client.accepted_suites());
  if (!header) return std::unexpected(header.error());
  auto key = own_kem_key_for(client, header->recipient_fingerprints());
  if (!key) return std::unexpected(key.error());
  auto opened = open_envelope(envelope, key->key, client.accepted_suites(), signers);
  if (!opened) return std::unexpected(opened.error());
  plaintext.bytes = std::move(opened->plaintext);
  if (opened->metadata.kind != ContentKind::Provisioning) {
    return std::unexpected(ClientError::invalid_input("provisioning kind"));
  }
  return {};
}

// Stores the key and rewrites the key store; a failed rewrite puts the old values back, so
// that memory keeps matching the file.
ClientResult<void> install_aik(Client& client, SecretText aik, uint16_t suite) {
  Secrets& secrets = client.secrets();
  std::optional<SecretText> previous = std::exchange(secrets.aik, std::move(aik));
  const uint16_t previous_suite = std::exchange(secrets.aik_suite, suite);
  auto saved = save_keystore(client);
  if (!saved) {
    std::swap(secrets.aik, previous);
    secrets.aik_suite = previous_suite;
  }
  if (previous) wipe_text(*previous);
  return saved;
}

}  // namespace

Provisioning make_provisioning(const State& state, const Secrets& secrets, bool manager) {
  Provisioning provisioning;
  provisioning.contacts = state.contacts;
  provisioning.recovery_backup_pk = state.recovery_backup_pk;
  if (manager && secrets.aik) {
    provisioning.aik = secrets.aik;
    provisioning.aik_suite = secrets.aik_suite;
  }
  return provisioning;
}

ClientResult<Bytes> seal_provisioning(const Client& client, const HybridKemPublicKey& new_device_key,
                                      bool manager) {
  const SecretText text = to_secret_json(make_provisioning(client.state(), client.secrets(), manager));
  return seal_object(client, ContentKind::Provisioning, {new_device_key}, as_bytes(text));
}

ClientResult<void> apply_provisioning(Client& client, ByteView envelope,
                                      const HybridVerifyingKey& account_identity_key,
                                      const SignerLookup& signers) {
  WipedPlaintext plaintext;
  if (auto opened = open_into(client, envelope, signers, plaintext); !opened) return opened;
  auto provisioning = read_json_document<Provisioning>(
      std::string_view(reinterpret_cast<const char*>(plaintext.bytes.data()), plaintext.bytes.size()));
  // The reader's text may quote the payload, the seed included: it is dropped.
  if (!provisioning) return std::unexpected(ClientError::invalid_input("provisioning"));

  if (provisioning->aik) {
    auto seed = base64url_decode_secret(*provisioning->aik);
    if (!seed) return std::unexpected(ClientError::invalid_input("aik"));
    auto key = signing_key_from_seed(*seed, provisioning->aik_suite);
    if (!key) return std::unexpected(key.error());
    if (key->verifying_key() != account_identity_key) {
      return std::unexpected(ClientError::invalid_input("provisioned AIK does not match identity"));
    }
    if (auto installed = install_aik(client, std::move(*provisioning->aik), provisioning->aik_suite);
        !installed) {
      return installed;
    }
  }
  client.state().contacts = std::move(provisioning->contacts);
  client.state().recovery_backup_pk = std::move(provisioning->recovery_backup_pk);
  return {};
}

}  // namespace vova::client
