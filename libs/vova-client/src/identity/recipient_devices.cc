// The devices one sealed object is addressed to: every active device of the listed accounts
// and of this account, at one suite.
#include "vova/client/keystore/client.h"
#include "vova/client/api/unix_time.h"

namespace vova::client {

ClientResult<std::vector<HybridKemPublicKey>> Client::recipient_devices(
    std::span<const std::string> account_ids, SuiteId suite) {
  // Every account is judged at the same second.
  const auto now = static_cast<int64_t>(unix_now());
  std::vector<std::string> accounts(account_ids.begin(), account_ids.end());
  if (std::find(accounts.begin(), accounts.end(), state_.account_id) == accounts.end()) {
    accounts.push_back(state_.account_id);
  }
  // The own log is read without a login of its own, so the session is opened here.
  if (auto session = ensure_session(); !session) return std::unexpected(session.error());

  const std::string level(suite_level_name(suite));
  std::vector<HybridKemPublicKey> keys;
  for (const std::string& account_id : accounts) {
    auto identity = identity_of(account_id);
    if (!identity) return std::unexpected(identity.error());
    const size_t before = keys.size();
    for (const DeviceCert* cert : (*identity)->active_devices(now)) {
      if (const SuiteKeySet* set = cert->keys_for_suite(suite)) keys.push_back(set->kem_public_key);
    }
    // This account may lack the level; a recipient the user named may not.
    if (keys.size() == before && account_id != state_.account_id) {
      return std::unexpected(ClientError::invalid_input(
          account_id + " has no device that supports " + level + " encryption"));
    }
  }
  if (keys.empty()) {
    return std::unexpected(ClientError::invalid_input("no device supports " + level + " encryption"));
  }
  return keys;
}

}  // namespace vova::client
