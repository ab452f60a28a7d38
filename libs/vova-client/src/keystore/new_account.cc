/*
 * Creates an account on the server and the first profile for it on disk. create_account first
 * takes the profile folder for creation, then builds a fresh identity: account and device ids, a
 * level-3 account identity key, the device's secrets, and an identity log with a genesis entry and
 * the device's certificate. It posts that identity to /accounts, and only once the server accepts
 * it does it write state.bin and keystore.json. It then finishes setup through the opened client:
 * login, own identity, prekeys and a recovery kit. The ProfileCreation lives across all of these
 * steps.
 */
#include "vova/client/keystore/new_account.h"

#include "vova/client/common/base64.h"
#include "vova/client/common/username.h"
#include "vova/client/common/uuid.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/identity/device_cert.h"
#include "vova/client/identity/log_entry.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/keystore/profile_creation.h"
#include "vova/client/keystore/state_file.h"
#include "vova/client/recovery/recovery_flows.h"
#include "vova/crypto/secure.h"

namespace vova::client {
namespace {

constexpr std::string_view kDeviceKind = "desktop";
constexpr SuiteId kAccountKeySuite = 3;  // the account identity key is always of level 3

// The first device's keys with the account identity key in its secrets, and the two
// entries of the new log: the genesis and the device's certificate.
struct NewIdentity {
  std::string account_id;
  std::string device_id;
  NewDeviceKeys keys;
  IdentityLog log;
};

ClientResult<NewIdentity> new_identity(const NewAccountInputs& inputs) {
  // The device kind comes from the fixed name "desktop", which is also what write_profile stores
  // as the profile's device_kind.
  const std::optional<uint8_t> kind = device_kind_from_name(kDeviceKind);
  auto account_id = new_random_uuid();
  if (!account_id) return std::unexpected(account_id.error());
  auto device_id = new_random_uuid();
  if (!device_id) return std::unexpected(device_id.error());
  auto aik = HybridSigningKey::generate(kAccountKeySuite);
  if (!aik) return std::unexpected(aik.error());
  auto keys = generate_device_secrets();
  if (!keys) return std::unexpected(keys.error());
  // The account identity key is kept among this device's secrets, base64url-encoded, next to its
  // suite, so the profile holds both the device keys and the account key.
  keys->secrets.aik = base64url_encode_secret(aik->to_bytes());
  keys->secrets.aik_suite = kAccountKeySuite;

  // One timestamp serves the genesis entry, the certificate and the appended entry, so all three
  // carry the same time.
  const uint64_t now = unix_now();
  auto log = new_identity_log(*aik, *account_id, now);
  if (!log) return std::unexpected(log.error());
  // As the account's first device it gets serial 1 and manager 1 (the test checks that the
  // server's log names one manager). Its primary key set is the device's signing and KEM public
  // keys, and extra_keys carries its other suites' sets.
  DeviceCert draft{.account_id = *account_id,
                   .device_id = *device_id,
                   .name = inputs.device_name,
                   .kind = *kind,
                   .serial = 1,
                   .manager = 1,
                   .primary = SuiteKeySet{keys->signing.verifying_key(), keys->kem.public_key()},
                   .extra_keys = keys->key_sets};
  auto cert = issue_device_cert(*aik, std::move(draft), static_cast<int64_t>(now));
  if (!cert) return std::unexpected(cert.error());
  // After this the log holds exactly two entries: the genesis, then DeviceAdded with the
  // certificate signed by the account identity key.
  auto added = append_log_entry(*log, *aik, LogEvent{LogEvent::DeviceAdded{std::move(*cert)}}, now);
  if (!added) return std::unexpected(added.error());
  return NewIdentity{std::move(*account_id), std::move(*device_id), std::move(*keys),
                     std::move(*log)};
}

ClientResult<void> post_account(ApiClient& api, const NewAccountInputs& inputs,
                                const NewIdentity& identity) {
  auto encoded = encode_log_entries(identity.log);
  if (!encoded) return std::unexpected(encoded.error());
  nlohmann::json entries = nlohmann::json::array();
  // Each encoded entry goes into the JSON array as base64url text, in log order.
  for (const Bytes& entry : *encoded) entries.push_back(base64url_encode(entry));
  nlohmann::json body = {{"account_id", identity.account_id},
                         {"username", inputs.username},
                         {"password", std::string_view(inputs.password)},
                         {"entries", std::move(entries)}};
  auto posted = api.post_json("/accounts", body);
  // get_ref reaches the string stored inside the JSON body. It is wiped over its whole capacity
  // right after the request, on success and on failure alike, so the copy of the password made for
  // the body does not stay in memory.
  auto& password = body["password"].get_ref<std::string&>();
  secure_wipe(password.data(), password.capacity());
  if (!posted) return std::unexpected(posted.error());
  return {};
}

// Writes state.bin and then keystore.json into the profile folder and opens the account on
// them; until keystore.json is in place nothing counts as a profile.
ClientResult<Client> write_profile(ProfileCreation& creation, const NewAccountInputs& inputs,
                                   ApiClient api, NewIdentity identity) {
  // The keystore is made at the profile's keystore path and sealed with the caller's protector.
  // The secrets, which include the account identity key, are moved in.
  auto keystore = creation.new_keystore(inputs.protector, std::move(identity.keys.secrets));
  if (!keystore) return std::unexpected(keystore.error());
  State state;
  state.server = inputs.server;
  state.account_id = std::move(identity.account_id);
  // The stored name is the normalized one. For example, "  Alice " becomes "alice", as the test
  // checks.
  state.username = normalized_username(inputs.username);
  state.device_id = std::move(identity.device_id);
  state.device_name = inputs.device_name;
  state.device_kind = std::string(kDeviceKind);
  state.next_prekey_id = 1;
  state.default_suite = 0;
  Client client(inputs.profile_dir, std::move(*keystore), std::move(state), std::move(api));
  // commit writes state.bin and then keystore.json. If it fails, the client is dropped and nothing
  // is returned.
  if (auto committed = creation.commit(client); !committed) return std::unexpected(committed.error());
  return client;
}

}  // namespace

ClientResult<NewAccount> create_account(const NewAccountInputs& inputs,
                                        const TransportOptions& options) {
  // Held until the profile is complete, across the requests to the server, so that an
  // overlapping creation can neither act on the server nor mix its files with these.
  auto creation = ProfileCreation::begin(inputs.profile_dir, inputs.profile_lock);
  if (!creation) return std::unexpected(creation.error());
  auto identity = new_identity(inputs);
  if (!identity) return std::unexpected(identity.error());
  auto api = ApiClient::create(inputs.server, options);
  if (!api) return std::unexpected(api.error());
  // If the server refuses, for example because the name is taken (409), nothing has been written
  // to the profile folder.
  if (auto posted = post_account(*api, inputs, *identity); !posted) {
    return std::unexpected(posted.error());
  }
  auto client = write_profile(*creation, inputs, std::move(*api), std::move(*identity));
  if (!client) return std::unexpected(client.error());

  // These steps run after the profile is committed, so when one of them fails the error is
  // returned but the profile files already exist on disk.
  if (auto login = client->authenticate(); !login) return std::unexpected(login.error());
  if (auto own = client->own_identity(); !own) return std::unexpected(own.error());
  if (auto prekeys = client->replenish_prekeys(); !prekeys) return std::unexpected(prekeys.error());
  auto code = upload_recovery_kit(*client);
  if (!code) return std::unexpected(code.error());
  return NewAccount{std::move(*client), std::move(*code)};
}

}  // namespace vova::client
