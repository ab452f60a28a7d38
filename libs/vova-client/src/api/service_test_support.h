// Fixtures of the tests that talk to the project's test server over TLS: the server with
// the API service, accounts registered on it, and unlocked clients of their devices.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../keystore/test_support.h"
#include "vova/client/api/api_client.h"
#include "vova/client/common/base64.h"
#include "vova/client/keystore/client.h"
#include "vova/client/identity/device_cert.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/identity/log_entry.h"
#include "vova/client/identity/pin_check.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/common/uuid.h"
#include "vova/test_server/api_service.h"
#include "vova/test_server/test_pki.h"

namespace vova::client::testing {

// The program trusts only its compiled-in roots; tests add the test CA beside them.
inline TransportOptions test_transport() {
  TransportOptions options;
  options.extra_roots_pem = std::string(test_server::kTestCaPem);
  return options;
}

// One device of an account: its id and its keys.
struct ServerDevice {
  std::string device_id;
  NewDeviceKeys keys;
};

// An account as the service holds it, with the identity key that signs its log.
struct ServerAccount {
  std::string account_id;
  std::string username;
  HybridSigningKey aik;
  IdentityLog log;
  std::vector<ServerDevice> devices;
};

// How a test device is certified: by default with keys of every suite, valid from now on.
struct DeviceOptions {
  bool all_suites = true;      // false: the suite-1 keys alone
  int64_t issued_offset = 0;   // seconds from now to the certificate's time of issue
};

class ServiceTest : public ::testing::Test {
 protected:
  // Serving from construction on, so that fixtures of derived tests can use it.
  ServiceTest() {
    if (auto started = server.start(); !started) ADD_FAILURE() << started.error();
  }

  // A new device's keys, certified in the account's log (locally; push_log sends it).
  ServerDevice add_device(ServerAccount& account, const std::string& name = "laptop",
                          const DeviceOptions& options = {}) {
    ServerDevice device{*new_random_uuid(), *generate_device_secrets()};
    const int64_t now = static_cast<int64_t>(unix_now());
    DeviceCert draft{.account_id = account.account_id,
                     .device_id = device.device_id,
                     .name = name,
                     .kind = 1,
                     .serial = account.log.size(),
                     .primary = SuiteKeySet{device.keys.signing.verifying_key(),
                                            device.keys.kem.public_key()},
                     .extra_keys = options.all_suites ? device.keys.key_sets
                                                      : std::vector<SuiteKeySet>{}};
    auto cert = issue_device_cert(account.aik, std::move(draft), now + options.issued_offset);
    EXPECT_TRUE(cert);
    EXPECT_TRUE(append_log_entry(account.log, account.aik, LogEvent{LogEvent::DeviceAdded{*cert}},
                                 static_cast<uint64_t>(now)));
    account.devices.push_back(device);
    return device;
  }

  // Sends the entries of the local log that the service does not hold yet.
  void push_log(const ServerAccount& account) {
    const size_t held = service.identity_log(account.account_id).size();
    auto encoded = encode_log_entries(std::span(account.log).subspan(held));
    ASSERT_TRUE(encoded);
    auto appended = service.append_identity_log(account.account_id, *encoded);
    ASSERT_TRUE(appended) << appended.error();
  }

  // An account with a suite-1 identity key and one device, registered on the service.
  ServerAccount register_account(const std::string& username = "alice",
                                 const DeviceOptions& first_device = {}) {
    ServerAccount account{*new_random_uuid(), username, *HybridSigningKey::generate(1), {}, {}};
    account.log = *new_identity_log(account.aik, account.account_id, unix_now());
    add_device(account, "laptop", first_device);
    auto registered = service.create_account(username, *encode_log_entries(account.log));
    EXPECT_TRUE(registered) << registered.error();
    return account;
  }

  // The unlocked client of one of the account's devices, in `dir`, pointed at the test
  // server; `manager` puts the identity key into its secrets; its own pin is the log.
  Client open_client(const ServerAccount& account, const ScratchDir& dir, size_t device = 0,
                     bool manager = true) {
    const ServerDevice& own = account.devices.at(device);
    Secrets secrets = own.keys.secrets;
    if (manager) {
      secrets.aik = base64url_encode_secret(account.aik.to_bytes());
      secrets.aik_suite = 1;
    }
    State state;
    state.server = server.origin();
    state.account_id = account.account_id;
    state.username = account.username;
    state.device_id = own.device_id;
    state.device_name = "laptop";
    state.device_kind = "desktop";
    state.own_pin = pin_for(*verify_identity_log(account.log), true);
    Client client = make_client(dir.path(), secrets, state);
    client.api() = *ApiClient::create(state.server, test_transport());
    return client;
  }

  // The client of an account folder as it opens after a restart, pointed at the test server.
  Client reopen(const ScratchDir& dir) {
    Client client = *open_account(dir.path(), fast_protector("pw"));
    client.api() = *ApiClient::create(client.state().server, test_transport());
    return client;
  }

  test_server::TestServer server;
  test_server::ApiService service{server};
};

// `account` as a contact of the client, pinned at the log it has now.
inline void add_contact(Client& client, const ServerAccount& account, bool verified = true) {
  client.state().contacts[account.account_id] =
      Contact{.account_id = account.account_id,
              .username = account.username,
              .display_name = std::nullopt,
              .pin = pin_for(*verify_identity_log(account.log), verified),
              .state = verified ? TrustState::kVerified : TrustState::kUnverified,
              .events = {}};
}

}  // namespace vova::client::testing
