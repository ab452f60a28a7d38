// The account's own identity: its log as the server holds it, checked against the own pin.
#include "vova/client/keystore/client.h"
#include "vova/client/identity/pin_check.h"
#include "vova/client/state/security_event.h"

namespace vova::client {
namespace {

constexpr std::string_view kOwnAccount = "own account";

}  // namespace

ClientResult<OwnIdentity> Client::verify_own_identity() {
  auto log = api_.fetch_identity_log(state_.account_id);
  if (!log) return std::unexpected(log.error());

  PinCheck check = check_pin(*log, state_.own_pin);
  if (!check.account || !check.pin) {
    // The server hands out a history that disagrees with what this device accepted
    // before: record it for the user before refusing.
    push_security_event(state_, std::string(security_event::kOwnIdentityWarning),
                        std::string(security_event::kOwnIdentityWarningDetail));
    if (auto saved = save_state(*this); !saved) return std::unexpected(saved.error());
    return std::unexpected(ClientError::needs_reverification(std::string(kOwnAccount)));
  }
  if (check.account->account_id != state_.account_id) {
    return std::unexpected(ClientError::needs_reverification(std::string(kOwnAccount)));
  }

  // The own identity is trusted once it agrees with its pin, and on first use.
  check.pin->verified = true;
  state_.own_pin = std::move(*check.pin);
  if (auto saved = save_state(*this); !saved) return std::unexpected(saved.error());
  return OwnIdentity{std::move(*log), std::move(*check.account)};
}

ClientResult<AccountState> Client::own_identity() {
  auto own = verify_own_identity();
  if (!own) return std::unexpected(own.error());
  return std::move(own->account);
}

}  // namespace vova::client
