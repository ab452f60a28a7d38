// Client: the unlocked account. It owns the opened key store (the decrypted secrets and
// the data master key), the State, the way to the server and the accepted suites for as
// long as the account is unlocked; dropping it wipes the secrets.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vova/client/identity/account_state.h"
#include "vova/client/api/api_client.h"
#include "vova/client/calls/call_session.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/keystore/keystore.h"
#include "vova/client/identity/pending_enrollments.h"
#include "vova/client/state/state.h"
#include "vova/crypto/kem.h"
#include "vova/crypto/suite.h"

namespace vova::client {

// The own log as the server holds it, and the state it proves.
struct OwnIdentity {
  IdentityLog log;
  AccountState account;
};

// Where a contact stands after its log was fetched again; the account state is present
// only when the contact is verified or unverified. The state is shared with the client's
// own record of it, never copied: a log of thousands of entries costs nothing to hand on.
struct ContactRefresh {
  TrustState state = TrustState::kWarning;
  std::shared_ptr<const AccountState> account;
};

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
  // Per contact, the state its log had when this device last verified it: the next check
  // of the log verifies only what came after. In memory only.
  std::map<std::string, std::shared_ptr<const AccountState>, std::less<>>& verified_logs() {
    return verified_logs_;
  }
  // The live calls: in memory only, empty when the account is opened.
  CallTable& calls() { return calls_; }
  const CallTable& calls() const { return calls_; }

  // Device login: clears the session token, signs the server's challenge with the suite-1
  // device key and keeps the token the server issues. A failed login leaves no token; a
  // reply without a string token is a login without one.
  ClientResult<void> authenticate();
  // What every operation that needs the server runs first: a login when no token is held.
  ClientResult<void> ensure_session();

  // The identities of this account and its contacts.
  //
  // The verified state of any account, own or contact: the one way to its devices. A
  // contact whose identity changed or whose history broke is refused (NeedsReverification
  // with its account id) until the user accepts the new identity.
  ClientResult<std::shared_ptr<const AccountState>> identity_of(std::string_view account_id);
  // The own log checked against the own pin; a log that fails it records a security event
  // and is refused (NeedsReverification "own account"). Starts no login: callers hold a
  // session already.
  ClientResult<AccountState> own_identity();
  // The same, with the log entries, for operations that append to the own log.
  ClientResult<OwnIdentity> verify_own_identity();
  // Fetches a contact's log, checks it against the contact's pin and records the outcome:
  // trust state, pin, trust events and security events; the State is saved when any of
  // them changed.
  ClientResult<ContactRefresh> refresh_contact(std::string_view account_id);
  // The KEM keys of suite `suite` of every active device of the accounts and of this
  // account (appended last unless listed), to seal one object to all of them.
  ClientResult<std::vector<HybridKemPublicKey>> recipient_devices(
      std::span<const std::string> account_ids, SuiteId suite);

  // Whether `code` (a verify link, or the safety number in any layout) confirms the
  // contact; a match marks it verified, a mismatch records a security event. Saves.
  ClientResult<bool> verify_contact(std::string_view account_id, std::string_view code);
  ClientResult<std::string> contact_safety_number(std::string_view account_id) const;
  // (short fingerprint of the account identity key, verify link of this account).
  ClientResult<std::pair<std::string, std::string>> own_verification() const;
  // The short fingerprint of this device's suite-1 signing key.
  ClientResult<std::string> own_device_short_fingerprint() const;
  // Sets the contact's nickname (trimmed, at most 64 characters; none when blank). Saves.
  ClientResult<void> rename_contact(std::string_view account_id, std::string_view name);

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
  CallTable calls_;
  std::map<std::string, std::shared_ptr<const AccountState>, std::less<>> verified_logs_;
};

// Opens keystore.json with the protector, loads state.bin with it and builds the API
// client for the state's server address (no request is made); the first failure is
// returned unchanged, and nothing opened stays in memory after a failure. Once open, the
// temporary files that interrupted saves left in the folder are removed.
ClientResult<Client> open_account(const std::filesystem::path& account_dir,
                                  const KeystoreProtector& protector);

// state.bin of the account folder, whatever path the key store was opened from.
ClientResult<void> save_state(Client& client);
ClientResult<void> save_keystore(Client& client);

// Finds the group's conversation (its id is the group id) and replaces its member list
// with the group's members, or adds an empty conversation with those members.
void upsert_group_conversation(Client& client, const GroupMeta& group);

}  // namespace vova::client
