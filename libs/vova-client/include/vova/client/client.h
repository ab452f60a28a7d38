// Client: the unlocked account. It owns the opened key store (the decrypted secrets and
// the data master key), the State, the way to the server and the accepted suites for as
// long as the account is unlocked; dropping it wipes the secrets.
#pragma once

#include <filesystem>
#include <vector>

#include "vova/client/api_client.h"
#include "vova/client/client_error.h"
#include "vova/client/keystore.h"
#include "vova/client/pending_enrollments.h"
#include "vova/client/state.h"
#include "vova/crypto/suite.h"

namespace vova::client {

class Client {
 public:
  Client(std::filesystem::path account_dir, UnlockedKeystore keystore, State state, ApiClient api);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  Client(Client&&) = default;
  Client& operator=(Client&&) = default;

  const std::filesystem::path& account_dir() const { return account_dir_; }
  UnlockedKeystore& keystore() { return keystore_; }
  const UnlockedKeystore& keystore() const { return keystore_; }
  Secrets& secrets() { return keystore_.secrets; }
  const Secrets& secrets() const { return keystore_.secrets; }
  State& state() { return state_; }
  const State& state() const { return state_; }
  ApiClient& api() { return api_; }
  const AcceptedSuites& accepted_suites() const { return accepted_suites_; }

  // Device login: clears the session token, signs the server's challenge with the suite-1
  // device key and keeps the token the server issues. A failed login leaves no token; a
  // reply without a string token is a login without one.
  ClientResult<void> authenticate();
  // What every operation that needs the server runs first: a login when no token is held.
  ClientResult<void> ensure_session();

  // Prekeys on the server.
  // Tops up this device's one-time prekeys and renews its signed prekey for every suite it
  // holds, keeps the new secrets in the key store, saves both files, then uploads.
  ClientResult<void> replenish_prekeys();

  // Device enrollment on a manager device.
  // The account's open enrollment requests in the server's order, each with its code once
  // both nonces are in. A request without a manager nonce gets one of this device first,
  // kept with the commitment the request carried then.
  ClientResult<std::vector<PendingEnrollment>> pending_enrollments();

 private:
  std::filesystem::path account_dir_;
  UnlockedKeystore keystore_;
  State state_;
  ApiClient api_;
  AcceptedSuites accepted_suites_;
};

// Opens keystore.json with the protector, loads state.bin with it and builds the API
// client for the state's server address (no request is made); the first failure is
// returned unchanged, and nothing opened stays in memory after a failure.
ClientResult<Client> open_account(const std::filesystem::path& account_dir,
                                  const KeystoreProtector& protector);

// state.bin of the account folder, whatever path the key store was opened from.
ClientResult<void> save_state(Client& client);
ClientResult<void> save_keystore(Client& client);

// Finds the group's conversation (its id is the group id) and replaces its member list
// with the group's members, or adds an empty conversation with those members.
void upsert_group_conversation(Client& client, const GroupMeta& group);

}  // namespace vova::client
