// What the user does with a contact's identity: compare safety numbers and verify links,
// see this account's and this device's fingerprints, and name the contact.
#include "vova/client/keystore/client.h"
#include "vova/client/identity/contact_verification.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/state/security_event.h"

namespace vova::client {
namespace {

// Wraps a refusal text from the verification helpers as an invalid-input error.
ClientError refused(InputRefusal text) { return ClientError::invalid_input(std::string(text)); }

// The contact filed under the id, or NotFound naming the id.
template <typename Contacts>
auto find_contact(Contacts& contacts, std::string_view account_id)
    -> ClientResult<decltype(&contacts.begin()->second)> {
  // Works on const and non-const maps alike; the returned pointer type follows the map's
  // constness.
  auto found = contacts.find(std::string(account_id));
  if (found == contacts.end()) return std::unexpected(ClientError::not_found(std::string(account_id)));
  return &found->second;
}

}  // namespace

ClientResult<std::string> Client::contact_safety_number(std::string_view account_id) const {
  auto contact = find_contact(state_.contacts, account_id);
  if (!contact) return std::unexpected(contact.error());
  auto number = vova::client::contact_safety_number(**contact, own_fingerprint(state_.own_pin));
  // Refusals from the helper, such as a contact with no pin, come back as invalid input.
  if (!number) return std::unexpected(refused(number.error()));
  return std::move(*number);
}

ClientResult<bool> Client::verify_contact(std::string_view account_id, std::string_view code) {
  auto contact = find_contact(state_.contacts, account_id);
  if (!contact) return std::unexpected(contact.error());
  auto outcome =
      verify_contact_code(**contact, account_id, code, own_fingerprint(state_.own_pin));
  if (!outcome) return std::unexpected(refused(outcome.error()));
  if (outcome->matched && !outcome->updated) return true;  // a blocked contact stays blocked

  // A match that changes the contact replaces it. A mismatch leaves the contact untouched and
  // records a security event that names it by username.
  if (outcome->updated) {
    **contact = std::move(*outcome->updated);
  } else {
    push_security_event(state_, std::string(security_event::kVerificationMismatch),
                        security_event::verification_mismatch((*contact)->username));
  }
  // State is saved after an update and after a mismatch alike, so the event is kept on disk. A
  // failed save is returned instead of the match result.
  if (auto saved = save_state(*this); !saved) return std::unexpected(saved.error());
  // Reaching this point, false means the code did not match.
  return outcome->matched;
}

ClientResult<std::pair<std::string, std::string>> Client::own_verification() const {
  auto own = own_fingerprint(state_.own_pin);
  if (!own) return std::unexpected(refused(own.error()));
  return vova::client::own_verification(*own, state_.account_id, state_.username);
}

ClientResult<std::string> Client::own_device_short_fingerprint() const {
  auto key = device_signing_key(secrets());
  if (!key) return std::unexpected(key.error());
  // Fails when the device signing key cannot be obtained from the secrets; the tests expect Locked
  // for an unreadable seed.
  return device_short_fingerprint(key->verifying_key());
}

ClientResult<void> Client::rename_contact(std::string_view account_id, std::string_view name) {
  auto contact = find_contact(state_.contacts, account_id);
  if (!contact) return std::unexpected(contact.error());
  (*contact)->display_name = contact_display_name(name);
  return save_state(*this);
}

}  // namespace vova::client
