// An account with one device for the benchmarks that talk to the test server (its identity
// key, its log and the device's keys, made here; the server registers the log), and the
// unlocked client of that device.
#pragma once

#include <optional>
#include <string>

#include <filesystem>

#include "vova/client/api/api_client.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/common/uuid.h"
#include "vova/client/identity/device_cert.h"
#include "vova/client/identity/log_entry.h"
#include "vova/client/identity/pin_check.h"
#include "vova/client/keystore/client.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/keystore/keystore.h"
#include "vova/client/keystore/state_file.h"

namespace vova::bench {

// An account with one device, made here; the server registers its log.
struct BenchAccount {
  std::string account_id;
  vova::HybridSigningKey aik;
  vova::client::IdentityLog log;
  std::string device_id;
  vova::client::NewDeviceKeys keys;
};

inline std::optional<BenchAccount> make_account() {
  auto aik = vova::HybridSigningKey::generate(1);
  auto account_id = vova::client::new_random_uuid();
  auto device_id = vova::client::new_random_uuid();
  auto keys = vova::client::generate_device_secrets();
  if (!aik || !account_id || !device_id || !keys) return std::nullopt;
  const uint64_t now = vova::client::unix_now();
  auto log = vova::client::new_identity_log(*aik, *account_id, now);
  if (!log) return std::nullopt;
  vova::client::DeviceCert draft{.account_id = *account_id,
                                 .device_id = *device_id,
                                 .name = "laptop",
                                 .kind = 1,
                                 .serial = log->size(),
                                 .primary = vova::client::SuiteKeySet{keys->signing.verifying_key(),
                                                                      keys->kem.public_key()},
                                 .extra_keys = keys->key_sets};
  auto cert = vova::client::issue_device_cert(*aik, std::move(draft), static_cast<int64_t>(now));
  if (!cert || !vova::client::append_log_entry(*log, *aik,
                                               vova::client::LogEvent{vova::client::LogEvent::DeviceAdded{*cert}}, now)) {
    return std::nullopt;
  }
  return BenchAccount{*account_id, std::move(*aik), std::move(*log), *device_id, std::move(*keys)};
}

// The account's unlocked client in `dir` (made here), pointed at the server on `port` over
// plain HTTP, its own log pinned.
inline std::optional<client::Client> open_client(const BenchAccount& account,
                                                 const std::filesystem::path& dir, uint16_t port,
                                                 const std::string& username = "alice") {
  std::filesystem::create_directory(dir);
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  const auto paths = vova::client::account_file_paths(dir);
  const vova::client::KeystoreProtector protector =
      vova::client::PassphraseProtector{vova::client::secret_text("bench"), vova::Argon2Params{8, 1, 1}};
  auto keystore = vova::client::create_keystore(paths.keystore, protector, account.keys.secrets);
  auto verified = vova::client::verify_identity_log(account.log);
  if (!keystore || !verified) return std::nullopt;
  vova::client::State state;
  state.server = origin;
  state.account_id = account.account_id;
  state.username = username;
  state.device_id = account.device_id;
  state.device_name = "laptop";
  state.device_kind = "desktop";
  state.own_pin = vova::client::pin_for(*verified, true);
  if (!vova::client::store_state(paths.state, state, *keystore)) return std::nullopt;
  auto client = vova::client::open_account(dir, protector);
  auto api = vova::client::ApiClient::create(origin);
  if (!client || !api) return std::nullopt;
  client->api() = std::move(*api);
  return std::move(*client);
}

}  // namespace vova::bench
