// The pin check: how an account's freshly fetched identity log stands against the pin
// this device stored for it.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vova/client/identity/account_state.h"
#include "vova/client/identity/log_entry.h"
#include "vova/client/state/trust.h"

namespace vova::client {

struct PinCheck {
  TrustState state = TrustState::kWarning;
  // Present exactly when the state is verified or unverified; so is the pin to store next.
  std::optional<AccountState> account{};
  std::optional<Pin> pin{};
  // What the log added after the pinned prefix, in log order.
  std::vector<TrustEvent> events{};
};

// Never fails: a log or pin that cannot be trusted becomes a warning, and another identity
// key after a broken history becomes credential_changed. `verified_at_pin`, the state
// this device verified when it stored the pin, spares checking the pinned prefix again;
// one that does not match the pin is not used.
PinCheck check_pin(std::span<const LogEntry> log, const std::optional<Pin>& pin,
                   const AccountState* verified_at_pin = nullptr);

// check_pin, and a log of another account than the expected one is a warning too.
PinCheck check_contact_log(std::span<const LogEntry> log, const std::optional<Pin>& pin,
                           std::string_view expected_account_id,
                           const AccountState* verified_at_pin = nullptr);

// The pin that covers a verified state.
Pin pin_for(const AccountState& state, bool verified);

}  // namespace vova::client
