/*
 * Restores an account on a new device from a recovery code: the code opens the kit the server
 * keeps, the kit's identity key certifies a fresh manager device, and that key signs new log
 * entries adding it and, if asked, revoking the others. The folder lock comes first, the token
 * from the kit fetch admits the log fetch and the completion, and the completion is posted before
 * any file is written. Only after the profile is committed does the client log in and replenish
 * its prekeys.
 */
#include <optional>
#include <span>
#include <vector>

#include "identity/unicode_trim.h"
#include "keystore/profile_creation_seam.h"
#include "recovery/recovery_flow_seams.h"
#include "vova/client/identity/account_state.h"
#include "vova/client/common/base64.h"
#include "vova/client/identity/device_cert.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/identity/log_entry.h"
#include "vova/client/recovery/recovery.h"
#include "vova/client/identity/revocation.h"
#include "vova/client/keystore/state_file.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/common/uuid.h"
#include "vova/client/keystore/profile_creation.h"

namespace vova::client {
namespace {

// Gives nullopt when the reply is not an object or the member is absent or not a string, so each
// caller chooses its own fallback.
std::optional<std::string> string_member(const nlohmann::json& reply, const char* name) {
  if (!reply.is_object()) return std::nullopt;
  auto found = reply.find(name);
  if (found == reply.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The opened kit, its identity key, and the token that admits the next two requests.
struct FetchedKit {
  Kit kit;
  HybridSigningKey aik;
  std::string token;
};

ClientResult<FetchedKit> fetch_kit(ApiClient& api, const std::string& username,
                                   const RecoverySecret& secret) {
  // The server is asked with a key derived from the secret, never with the secret itself.
  auto auth = recovery_auth_key(secret);
  if (!auth) return std::unexpected(auth.error());
  auto reply = api.post_json("/recovery/fetch",
                             {{"auth", base64url_encode(*auth)}, {"username", username}});
  if (!reply) return std::unexpected(reply.error());

  // A reply without a kit reads as an empty one, which does not open under any code.
  auto sealed = base64url_decode(string_member(*reply, "kit").value_or(""));
  if (!sealed) return std::unexpected(ClientError::invalid_input("kit"));
  auto kit = open_kit(secret, *sealed);
  if (!kit) return std::unexpected(kit.error());
  // A malformed identity key seed is reported as a bad kit, like an undecodable kit.
  auto seed = base64url_decode_secret(kit->aik);
  if (!seed) return std::unexpected(ClientError::invalid_input("kit"));
  auto aik = signing_key_from_seed(*seed, kit->aik_suite);
  if (!aik) return std::unexpected(aik.error());

  // The server's account id must equal the one sealed in the kit, so a reply for one account
  // cannot be paired with another account's kit.
  const std::optional<std::string> account_id = string_member(*reply, "account_id");
  if (!account_id || *account_id != std::string_view(kit->account_id)) {
    return std::unexpected(ClientError::invalid_input("kit account mismatch"));
  }
  // A missing token becomes an empty string, which the two later requests then send.
  return FetchedKit{std::move(*kit), std::move(*aik),
                    string_member(*reply, "recovery_token").value_or("")};
}

struct NewDevice {
  NewDeviceKeys keys;
  std::string device_id;
  std::string kind_name;
  DeviceCert cert;
};

// A manager device: it keeps the identity key from the kit in its secrets.
ClientResult<NewDevice> certify_new_device(const FetchedKit& fetched, const RecoveryInputs& inputs) {
  auto keys = generate_device_secrets();
  if (!keys) return std::unexpected(keys.error());
  keys->secrets.aik = fetched.kit.aik;
  keys->secrets.aik_suite = fetched.aik.suite();

  auto device_id = new_random_uuid();
  if (!device_id) return std::unexpected(device_id.error());
  // An unknown kind name is refused before anything is signed; the name kept in the result is
  // rebuilt from the parsed kind.
  const std::optional<uint8_t> kind = device_kind_from_name(inputs.device_kind);
  if (!kind) return std::unexpected(ClientError::invalid_input("device kind " + inputs.device_kind));

  // Serial 1 for the fresh device id, with the main signing and KEM keys and the extra key sets
  // from the generated secrets.
  DeviceCert draft{.account_id = std::string(fetched.kit.account_id),
                   .device_id = *device_id,
                   .name = inputs.device_name,
                   .kind = *kind,
                   .serial = 1,
                   .manager = 1,
                   .primary = SuiteKeySet{keys->signing.verifying_key(), keys->kem.public_key()},
                   .extra_keys = keys->key_sets};
  // Signed by the kit's identity key at the current time.
  auto cert = issue_device_cert(fetched.aik, std::move(draft), static_cast<int64_t>(unix_now()));
  if (!cert) return std::unexpected(cert.error());
  return NewDevice{std::move(*keys), std::move(*device_id), std::string(device_kind_name(*kind)),
                   std::move(*cert)};
}

struct VerifiedLog {
  IdentityLog log;
  AccountState account;
};

ClientResult<VerifiedLog> fetch_log(ApiClient& api, const std::string& token) {
  auto reply = api.post_json("/recovery/log", {{"recovery_token", token}});
  if (!reply) return std::unexpected(reply.error());
  // Elements that are not base64url texts are passed over; verification judges the rest.
  std::vector<Bytes> encoded;
  if (reply->is_object()) {
    auto entries = reply->find("entries");
    if (entries != reply->end() && entries->is_array()) {
      for (const nlohmann::json& element : *entries) {
        if (!element.is_string()) continue;
        if (auto entry = base64url_decode(element.get_ref<const std::string&>())) {
          encoded.push_back(std::move(*entry));
        }
      }
    }
  }
  auto log = decode_log_entries(encoded);
  if (!log) return std::unexpected(log.error());
  // The account state returned here carries the log's current identity key, which the caller
  // compares with the kit's.
  auto account = verify_identity_log(*log);
  if (!account) return std::unexpected(account.error());
  return VerifiedLog{std::move(*log), std::move(*account)};
}

// The new device's entry, then a revocation of every other device active now, each entry
// signed at its own time and chained to the one before; their encodings in that order.
ClientResult<std::vector<Bytes>> recovery_entries(VerifiedLog& verified, const HybridSigningKey& aik,
                                                  const DeviceCert& cert, bool revoke_others) {
  std::vector<const DeviceCert*> others;
  // Active devices are taken before the new entry is appended, so the new device is never among
  // those revoked.
  if (revoke_others) others = verified.account.active_devices(static_cast<int64_t>(unix_now()));
  // Entries from first_new on are the ones this recovery adds; only they are encoded and sent.
  const size_t first_new = verified.log.size();
  auto added = append_log_entry(verified.log, aik, LogEvent{LogEvent::DeviceAdded{cert}}, unix_now());
  if (!added) return std::unexpected(added.error());
  for (const DeviceCert* other : others) {
    // Each active device gets its own revocation with reason kRevocationLost and its own log
    // entry.
    auto revocation = issue_revocation(aik, *other, kRevocationLost, unix_now());
    if (!revocation) return std::unexpected(revocation.error());
    auto revoked = append_log_entry(verified.log, aik,
                                    LogEvent{LogEvent::DeviceRevoked{std::move(*revocation)}},
                                    unix_now());
    if (!revoked) return std::unexpected(revoked.error());
  }
  auto encoded = encode_log_entries(std::span(verified.log).subspan(first_new));
  if (!encoded) return std::unexpected(encoded.error());
  return std::move(*encoded);
}

// Both files, keystore.json last: until it is in place the folder counts as no profile,
// and a new recovery may start over, which matters because the server already lists the
// new device and, with revoke_others, no other one.
ClientResult<Client> write_profile(ProfileCreation& creation, const RecoveryInputs& inputs,
                                   ApiClient api, NewDevice device, const FetchedKit& fetched,
                                   const RecoverySecret& secret, const WriteStepHook& hook) {
  // The keystore takes the new device secrets, the kit's identity key included, under the caller's
  // protector.
  auto keystore = creation.new_keystore(inputs.protector, std::move(device.keys.secrets));
  if (!keystore) return std::unexpected(keystore.error());
  // Always the Ultra suite here, whichever suites the new device holds.
  auto backup = backup_kem_keypair(secret, kSuiteUltra);
  if (!backup) return std::unexpected(backup.error());

  State state;
  state.server = inputs.server;
  state.account_id = std::string(fetched.kit.account_id);
  // Stored with surrounding Unicode space trimmed, while the kit fetch sent the name as typed.
  state.username = std::string(trim_unicode_space(inputs.username));
  state.device_id = std::move(device.device_id);
  state.device_name = inputs.device_name;
  state.device_kind = std::move(device.kind_name);
  state.recovery_backup_pk = base64url_encode(backup->public_key().to_bytes());
  // Set at once, unlike a kit upload, which clears the flag until acknowledge_recovery runs.
  state.recovery_acknowledged = true;
  state.next_prekey_id = 1;
  state.default_suite = 0;

  Client client(inputs.profile_dir, std::move(*keystore), std::move(state), std::move(api));
  // The hook runs after each write step, so tests can fail any one of them.
  if (auto committed = commit_profile_hooked(creation, client, hook); !committed) {
    return std::unexpected(committed.error());
  }
  return client;
}

}  // namespace

ClientResult<Client> recover_account_hooked(const RecoveryInputs& inputs,
                                            const TransportOptions& options,
                                            const WriteStepHook& hook) {
  // Held until the profile is complete: a second recovery, creation or enrollment for
  // this folder is refused meanwhile.
  auto creation = ProfileCreation::begin(inputs.profile_dir, inputs.profile_lock);
  if (!creation) return std::unexpected(creation.error());
  // The code is parsed before any request, so a typo or checksum failure costs no network round
  // trip.
  auto secret = parse_recovery_code(inputs.recovery_code);
  if (!secret) return std::unexpected(secret.error());
  auto api = ApiClient::create(inputs.server, options);
  if (!api) return std::unexpected(api.error());

  auto fetched = fetch_kit(*api, inputs.username, *secret);
  if (!fetched) return std::unexpected(fetched.error());
  auto device = certify_new_device(*fetched, inputs);
  if (!device) return std::unexpected(device.error());
  auto verified = fetch_log(*api, fetched->token);
  if (!verified) return std::unexpected(verified.error());
  // The log's current identity key must equal the kit's, so a kit whose key has since been
  // replaced cannot sign onto the log.
  if (verified->account.aik != fetched->aik.verifying_key()) {
    return std::unexpected(ClientError::invalid_input("recovery key does not match current identity"));
  }
  auto entries = recovery_entries(*verified, fetched->aik, device->cert, inputs.revoke_others);
  if (!entries) return std::unexpected(entries.error());

  nlohmann::json texts = nlohmann::json::array();
  for (const Bytes& entry : *entries) texts.push_back(base64url_encode(entry));
  // The server takes the new entries with the token before any file is written; if writing then
  // fails, no keystore.json is left and a new recovery may start over.
  auto completed = api->post_json("/recovery/complete",
                                  {{"entries", texts}, {"recovery_token", fetched->token}});
  if (!completed) return std::unexpected(completed.error());

  auto client = write_profile(*creation, inputs, std::move(*api), std::move(*device), *fetched,
                              *secret, hook);
  if (!client) return std::unexpected(client.error());

  // From here on the profile is complete and unlocks: a failure is returned and the files
  // stay, since the server already lists this device.
  if (auto login = client->authenticate(); !login) return std::unexpected(login.error());
  if (auto own = client->own_identity(); !own) return std::unexpected(own.error());
  if (auto prekeys = client->replenish_prekeys(); !prekeys) return std::unexpected(prekeys.error());
  return client;
}

// The plain flow, with an empty hook.
ClientResult<Client> recover_account(const RecoveryInputs& inputs, const TransportOptions& options) {
  return recover_account_hooked(inputs, options, {});
}

}  // namespace vova::client
