/*
 * Matches a contact against a code the user enters, either a verify link or a safety number, and
 * builds the values shown for verification. Fingerprints come from the hex stored in a Pin.
 * verify_contact_code checks a link against the pin directly and otherwise compares safety-number
 * digits. On a match it returns an updated, verified copy of the contact and leaves storing it to
 * the caller.
 */
#include "vova/client/identity/contact_verification.h"

#include "identity/hex_text.h"
#include "identity/unicode_trim.h"
#include "vova/client/identity/verify_link.h"
#include "vova/crypto/safety_number.h"

namespace vova::client {
namespace {

// A username with this prefix may be replaced by the name carried in a matching link.
constexpr std::string_view kPlaceholderPrefix = "unknown-";
// The limit counts Unicode scalars, not bytes: 70 two-byte characters are cut to 64, which is 128
// bytes.
constexpr size_t kMaxDisplayName = 64;

// Keeps only ASCII digits, so "1234 5678", "1234-5678" and "1234\r\n5678" all compare as
// "12345678".
std::string ascii_digits(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

}  // namespace

std::expected<Digest48, InputRefusal> pinned_fingerprint(const Pin& pin) {
  auto fp = parse_hex48(pin.aik_fp);
  // Any aik_fp that parse_hex48 rejects is refused as "pin".
  if (!fp) return std::unexpected(InputRefusal("pin"));
  return *fp;
}

std::expected<Digest48, InputRefusal> own_fingerprint(const std::optional<Pin>& own_pin) {
  if (!own_pin) return std::unexpected(InputRefusal("identity not loaded"));
  return pinned_fingerprint(*own_pin);
}

std::expected<std::string, InputRefusal> contact_safety_number(
    const Contact& contact, const std::expected<Digest48, InputRefusal>& own) {
  // The contact's pin is checked before own, so a contact without a pin is refused as "no pin"
  // even when own is missing as well.
  if (!contact.pin) return std::unexpected(InputRefusal("no pin"));
  auto theirs = pinned_fingerprint(*contact.pin);
  if (!theirs) return std::unexpected(InputRefusal("no pin"));
  if (!own) return std::unexpected(own.error());
  return compute_safety_number(*own, *theirs);
}

std::expected<VerificationOutcome, InputRefusal> verify_contact_code(
    const Contact& contact, std::string_view account_id, std::string_view code,
    const std::expected<Digest48, InputRefusal>& own) {
  if (!contact.pin) return std::unexpected(InputRefusal("no pin"));

  const std::optional<VerifyLink> link = VerifyLink::parse(code);
  bool matched;
  if (link) {
    // The link's fingerprint is turned back into lower-case hex before comparison, so a link
    // written in upper case still matches. The account id must match exactly.
    matched = link->account_id == account_id && lower_hex(link->fingerprint) == contact.pin->aik_fp;
  } else {
    // Only a code that is not a link needs the own fingerprint; a refusal of own surfaces here and
    // never on the link path.
    auto number = contact_safety_number(contact, own);
    if (!number) return std::unexpected(number.error());
    matched = ascii_digits(code) == ascii_digits(*number);
  }
  // A mismatch is not an error: it gives matched false and no updated contact.
  if (!matched) return VerificationOutcome{};
  // In a blocking state a match is reported but no updated contact is returned, so the state and
  // pin stay as they are.
  if (contact.state == TrustState::kCredentialChanged || contact.state == TrustState::kWarning) {
    return VerificationOutcome{.matched = true};
  }

  Contact updated = contact;
  updated.state = TrustState::kVerified;
  updated.pin->verified = true;
  if (link && link->username) {
    const std::string_view name = trim_unicode_space(*link->username);
    // The link's name replaces only a placeholder username, and only if it is not blank after
    // trimming: "unknown-bob1" becomes "bob", while "bobby" is kept.
    if (!name.empty() && updated.username.starts_with(kPlaceholderPrefix)) {
      updated.username = std::string(name);
    }
  }
  return VerificationOutcome{.matched = true, .updated = std::move(updated)};
}

std::pair<std::string, std::string> own_verification(const Digest48& own,
                                                     std::string_view account_id,
                                                     std::string_view username) {
  return {short_fingerprint(own), build_verify_link(account_id, own, username)};
}

std::string device_short_fingerprint(const HybridVerifyingKey& device_key) {
  return short_fingerprint(device_key.fingerprint());
}

std::optional<std::string> contact_display_name(std::string_view name) {
  const std::string_view trimmed = trim_unicode_space(name);
  if (trimmed.empty()) return std::nullopt;
  // Unicode space is trimmed at both ends first; an empty result gives nullopt rather than an
  // empty name.
  return std::string(first_scalars(trimmed, kMaxDisplayName));
}

}  // namespace vova::client
