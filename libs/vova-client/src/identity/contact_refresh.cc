// Bringing a contact's identity up to date, and the trust gate in front of every use of
// another account's devices.
#include "vova/client/keystore/client.h"
#include "vova/client/identity/pin_check.h"
#include "vova/client/state/security_event.h"
#include "vova/client/api/unix_time.h"

namespace vova::client {
namespace {

bool blocks_use(TrustState state) {
  return state == TrustState::kCredentialChanged || state == TrustState::kWarning;
}

// The security events a check of a contact's log gives; named by its user name.
void record_security_events(State& state, const ContactLogCheck& check, const std::string& username) {
  switch (check.state) {
    case TrustState::kCredentialChanged:
      push_security_event(state, std::string(security_event::kCredentialChanged),
                          security_event::credential_changed(username));
      return;
    case TrustState::kWarning:
      push_security_event(state, std::string(security_event::kIdentityWarning),
                          security_event::identity_warning(username));
      return;
    case TrustState::kVerified:
    case TrustState::kUnverified:
      for (const TrustEvent& event : check.events) {
        if (std::holds_alternative<TrustEvent::DeviceRevoked>(event.value)) {
          push_security_event(state, std::string(security_event::kDeviceRevoked),
                              security_event::contact_revoked_device(username));
        }
      }
      return;
  }
}

}  // namespace

ClientResult<ContactRefresh> Client::refresh_contact(std::string_view account_id) {
  // A name that is no contact is refused before anything is asked of the server, so the
  // answer does not depend on whether the server knows the account.
  const std::string id(account_id);
  if (!state_.contacts.contains(id)) return std::unexpected(ClientError::not_found(id));
  if (auto session = ensure_session(); !session) return std::unexpected(session.error());
  auto entries = api_.fetch_identity_log_entries(account_id);
  if (!entries) return std::unexpected(entries.error());

  const Contact& current = state_.contacts.at(id);
  // Only accepting the new identity leaves these states; a refresh changes nothing.
  if (blocks_use(current.state)) return ContactRefresh{current.state, nullptr};

  auto verified = verified_logs_.find(account_id);
  auto check = check_contact_entries(*entries, current.pin, account_id,
                                     verified != verified_logs_.end() ? verified->second : nullptr);
  if (!check) return std::unexpected(check.error());
  if (check->account) {
    verified_logs_.insert_or_assign(id, check->account);
  } else {
    verified_logs_.erase(id);
  }
  Contact updated = current;
  if (check->pin) updated.pin = *check->pin;
  for (const TrustEvent& event : check->events) {
    updated.events.emplace_back(static_cast<int64_t>(unix_now()), event);
  }
  updated.state = check->state;
  // A log that brought nothing new leaves the contact as it was: nothing to record or save.
  if (updated == current) return ContactRefresh{check->state, std::move(check->account)};
  record_security_events(state_, *check, updated.username);
  state_.contacts.insert_or_assign(id, std::move(updated));
  if (auto saved = save_state(*this); !saved) return std::unexpected(saved.error());
  return ContactRefresh{check->state, std::move(check->account)};
}

ClientResult<std::shared_ptr<const AccountState>> Client::identity_of(std::string_view account_id) {
  if (account_id == state_.account_id) {
    auto own = own_identity();
    if (!own) return std::unexpected(own.error());
    return std::make_shared<const AccountState>(std::move(*own));
  }
  auto refreshed = refresh_contact(account_id);
  if (!refreshed) return std::unexpected(refreshed.error());
  if (blocks_use(refreshed->state) || !refreshed->account) {
    return std::unexpected(ClientError::needs_reverification(std::string(account_id)));
  }
  return std::move(refreshed->account);
}

}  // namespace vova::client
