#include "vova/client/identity/pin_check.h"

#include "identity/hex_text.h"

namespace vova::client {
namespace {

PinCheck warning() { return PinCheck{.state = TrustState::kWarning}; }

struct NewEntries {
  std::vector<TrustEvent> events;
  bool rotated = false;
};

NewEntries events_after(std::span<const LogEntry> log, uint64_t pinned_length) {
  NewEntries out;
  for (const LogEntry& entry : log.subspan(pinned_length)) {
    if (const auto* added = std::get_if<LogEvent::DeviceAdded>(&entry.event.value)) {
      out.events.push_back({TrustEvent::DeviceAdded{added->cert.device_id, added->cert.name}});
    } else if (const auto* revoked = std::get_if<LogEvent::DeviceRevoked>(&entry.event.value)) {
      out.events.push_back({TrustEvent::DeviceRevoked{revoked->revocation.device_id}});
    } else if (std::holds_alternative<LogEvent::AikRotation>(entry.event.value)) {
      out.events.push_back({TrustEvent::IdentityRotated{}});
      out.rotated = true;
    }
  }
  return out;
}

PinCheck accepted(AccountState state, bool verified, std::vector<TrustEvent> events) {
  Pin pin = pin_for(state, verified);
  return PinCheck{.state = verified ? TrustState::kVerified : TrustState::kUnverified,
                  .account = std::move(state),
                  .pin = std::move(pin),
                  .events = std::move(events)};
}

}  // namespace

Pin pin_for(const AccountState& state, bool verified) {
  return Pin{.aik_fp = lower_hex(state.aik.fingerprint()),
             .log_len = state.length,
             .head = lower_hex(state.head),
             .verified = verified};
}

PinCheck check_pin(std::span<const LogEntry> log, const std::optional<Pin>& pin,
                   const AccountState* verified_at_pin) {
  if (!pin) {
    auto state = verify_identity_log(log);
    if (!state) return warning();
    return accepted(std::move(*state), false, {});
  }
  const std::optional<Digest48> head = parse_hex48(pin->head);
  if (!head) return warning();

  const bool prefix_known = verified_at_pin != nullptr && verified_at_pin->length == pin->log_len &&
                            verified_at_pin->head == *head;
  auto state = prefix_known ? verify_log_beyond(log, *verified_at_pin)
                            : verify_log_extends(log, pin->log_len, *head);
  if (state) {
    NewEntries added = events_after(log, pin->log_len);
    return accepted(std::move(*state), pin->verified && !added.rotated, std::move(added.events));
  }
  if (state.error().kind() != IdentityErrorKind::ForkOrRollback) return warning();

  // The history is inconsistent with the pin: the same identity key means a broken history,
  // another key means the account now speaks with another identity.
  auto alone = verify_identity_log(log);
  if (!alone) return warning();
  if (lower_hex(alone->aik.fingerprint()) == pin->aik_fp) return warning();
  return PinCheck{.state = TrustState::kCredentialChanged};
}

PinCheck check_contact_log(std::span<const LogEntry> log, const std::optional<Pin>& pin,
                           std::string_view expected_account_id,
                           const AccountState* verified_at_pin) {
  PinCheck check = check_pin(log, pin, verified_at_pin);
  if (check.account && check.account->account_id != expected_account_id) return warning();
  return check;
}

}  // namespace vova::client
