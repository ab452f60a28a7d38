// The pin check: how an account's freshly fetched identity log stands against the pin
// this device stored for it.
#pragma once

#include <memory>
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
// key after a broken history becomes credential_changed.
PinCheck check_pin(std::span<const LogEntry> log, const std::optional<Pin>& pin);

// check_pin, and a log of another account than the expected one is a warning too.
PinCheck check_contact_log(std::span<const LogEntry> log, const std::optional<Pin>& pin,
                           std::string_view expected_account_id);

// A contact's log checked as it is fetched again and again: the verified state is shared,
// never copied, so that it can be kept and handed on as it is.
struct ContactLogCheck {
  TrustState state = TrustState::kWarning;
  // Present exactly when the state is verified or unverified; so is the pin.
  std::shared_ptr<const AccountState> account{};
  std::optional<Pin> pin{};
  std::vector<TrustEvent> events{};
};

// A check_pin answer in the shared form: its account state moved behind the pointer.
ContactLogCheck shared_contact_check(PinCheck check);

// check_contact_log on the signed entries as the server sent them. `verified_at_pin`, the
// state this device verified when it stored the pin, spares reading the pinned prefix
// again: the pinned entry's hash stands for it (what comes before that entry is not read),
// and only the entries after it are decoded and checked, so an unchanged log costs one
// entry hash and hands back `verified_at_pin` itself. Without such a state, or when the log
// no longer holds the pinned entry where the pin says, the whole log is decoded and checked.
// Fails only with the decoding error of an entry that is read.
IdentityResult<ContactLogCheck> check_contact_entries(
    std::span<const Bytes> entries, const std::optional<Pin>& pin,
    std::string_view expected_account_id,
    const std::shared_ptr<const AccountState>& verified_at_pin);

// The pin that covers a verified state.
Pin pin_for(const AccountState& state, bool verified);

}  // namespace vova::client
