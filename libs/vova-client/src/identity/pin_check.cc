/*
 * Decides how far a fetched identity log can be trusted against the pin stored for it. check_pin
 * verifies the whole log when there is no pin; otherwise it requires the log to extend the pinned
 * length and head and turns the appended entries into trust events. On a fork it tells a broken
 * history (same identity key) apart from a changed identity (another key). check_contact_log also
 * requires the expected account id, and check_contact_entries first tries to replay only the
 * entries after the pin on top of a state already verified there, falling back to decoding and
 * checking the whole log. A verified pin stays verified only while no identity rotation is
 * appended.
 */
#include "vova/client/identity/pin_check.h"

#include "identity/hex_text.h"
#include "vova/crypto/secure.h"

namespace vova::client {
namespace {

// A warning carries no account and no pin, so callers that need either treat it as a failure.
PinCheck warning() { return PinCheck{.state = TrustState::kWarning}; }

struct NewEntries {
  std::vector<TrustEvent> events;
  bool rotated = false;
};

// Device additions, revocations and identity rotations become events in log order; any other entry
// kind adds nothing.
NewEntries events_of(std::span<const LogEntry> appended) {
  NewEntries out;
  for (const LogEntry& entry : appended) {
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

// Builds the new pin from the accepted state, so the pin follows the log's current length and
// head.
PinCheck accepted(AccountState state, bool verified, std::vector<TrustEvent> events) {
  Pin pin = pin_for(state, verified);
  return PinCheck{.state = verified ? TrustState::kVerified : TrustState::kUnverified,
                  .account = std::move(state),
                  .pin = std::move(pin),
                  .events = std::move(events)};
}

}  // namespace

// The fingerprint and head are stored as lowercase hex; parse_hex48 reads the head back.
Pin pin_for(const AccountState& state, bool verified) {
  return Pin{.aik_fp = lower_hex(state.aik.fingerprint()),
             .log_len = state.length,
             .head = lower_hex(state.head),
             .verified = verified};
}

PinCheck check_pin(std::span<const LogEntry> log, const std::optional<Pin>& pin) {
  // With no pin the log is trusted on first use: it is accepted unverified and raises no events.
  if (!pin) {
    auto state = verify_identity_log(log);
    if (!state) return warning();
    return accepted(std::move(*state), false, {});
  }
  const std::optional<Digest48> head = parse_hex48(pin->head);
  // A stored head that does not parse is answered with a warning.
  if (!head) return warning();

  auto state = verify_log_extends(log, pin->log_len, *head);
  if (state) {
    // Only the entries beyond the pinned length raise events. Example: a pin at 5 entries and a
    // log of 7 entries with one DeviceAdded gives one event.
    NewEntries added = events_of(log.subspan(pin->log_len));
    // A verified pin stays verified unless an identity rotation was appended; after a rotation the
    // check is kUnverified.
    return accepted(std::move(*state), pin->verified && !added.rotated, std::move(added.events));
  }
  // Every failure other than a fork or rollback is a warning.
  if (state.error().kind() != IdentityErrorKind::ForkOrRollback) return warning();

  // The history is inconsistent with the pin: the same identity key means a broken history,
  // another key means the account now speaks with another identity.
  auto alone = verify_identity_log(log);
  if (!alone) return warning();
  // The same identity key with an inconsistent history is a warning; another key gives
  // kCredentialChanged, with no account or pin.
  if (lower_hex(alone->aik.fingerprint()) == pin->aik_fp) return warning();
  return PinCheck{.state = TrustState::kCredentialChanged};
}

PinCheck check_contact_log(std::span<const LogEntry> log, const std::optional<Pin>& pin,
                           std::string_view expected_account_id) {
  PinCheck check = check_pin(log, pin);
  // A log that verifies but belongs to another account is a warning, whatever its pin state.
  if (check.account && check.account->account_id != expected_account_id) return warning();
  return check;
}

// Moves the account into shared ownership so a caller can keep it, for example as the state
// verified at the pin.
ContactLogCheck shared_contact_check(PinCheck check) {
  std::shared_ptr<const AccountState> account;
  if (check.account) account = std::make_shared<const AccountState>(std::move(*check.account));
  return ContactLogCheck{.state = check.state,
                         .account = std::move(account),
                         .pin = std::move(check.pin),
                         .events = std::move(check.events)};
}

namespace {

// The check from the state verified with the pin, or nothing when that state cannot stand
// for the log's first entries: it is not the pinned state, or the log does not hold the
// pinned entry where the pin says (the whole log then decides between the answers).
std::optional<IdentityResult<ContactLogCheck>> check_beyond_pin(
    std::span<const Bytes> entries, const std::optional<Pin>& pin,
    std::string_view expected_account_id, const std::shared_ptr<const AccountState>& verified) {
  // The shortcut needs a pin, a verified state whose length is nonzero and equals the pinned
  // length, and only then can it stand for the log's first entries.
  if (!pin || !verified || verified->length == 0 || verified->length != pin->log_len) {
    return std::nullopt;
  }
  const std::optional<Digest48> head = parse_hex48(pin->head);
  // The verified state must end at the pinned head, compared in constant time.
  if (!head || !ct_equal(*head, verified->head)) return std::nullopt;
  const uint64_t pinned_length = pin->log_len;
  // The log must hold an entry at index log_len-1, and that entry must hash to the pinned head.
  if (entries.size() < pinned_length ||
      !ct_equal(signed_entry_hash(entries[pinned_length - 1]), *head)) {
    return std::nullopt;
  }
  // As in check_contact_log, another account id is a warning.
  if (verified->account_id != expected_account_id) return ContactLogCheck{.state = TrustState::kWarning};

  // When nothing was appended the pin state is kept as it is and no events are raised.
  if (entries.size() == pinned_length) {
    return ContactLogCheck{.state = pin->verified ? TrustState::kVerified : TrustState::kUnverified,
                           .account = verified,
                           .pin = pin_for(*verified, pin->verified)};
  }
  // A decode failure in the appended entries is returned as an error rather than a warning.
  auto appended = decode_log_entries(entries.subspan(pinned_length));
  if (!appended) return std::unexpected(appended.error());
  auto state = extend_verified_state(*verified, *appended);
  // Appended entries that do not extend the verified state give a warning, as a replay of the
  // whole log would.
  if (!state) return ContactLogCheck{.state = TrustState::kWarning};  // as a whole replay answers
  NewEntries added = events_of(*appended);
  return shared_contact_check(
      accepted(std::move(*state), pin->verified && !added.rotated, std::move(added.events)));
}

}  // namespace

IdentityResult<ContactLogCheck> check_contact_entries(
    std::span<const Bytes> entries, const std::optional<Pin>& pin,
    std::string_view expected_account_id,
    const std::shared_ptr<const AccountState>& verified_at_pin) {
  // Returns whatever the shortcut decided, including its errors; nullopt falls through to the full
  // check.
  if (auto beyond = check_beyond_pin(entries, pin, expected_account_id, verified_at_pin)) {
    return std::move(*beyond);
  }
  // The full path decodes every entry and re-verifies the log from the start.
  auto log = decode_log_entries(entries);
  if (!log) return std::unexpected(log.error());
  return shared_contact_check(check_contact_log(*log, pin, expected_account_id));
}

}  // namespace vova::client
