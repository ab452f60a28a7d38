// What the user compares out of band: safety numbers, verify links and short
// fingerprints, and the decision whether an entered code confirms a contact.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vova/client/state/contact.h"
#include "vova/client/state/trust.h"
#include "vova/crypto/hash.h"
#include "vova/crypto/sig.h"

namespace vova::client {

// A failure these checks report as invalid input, with its text ("no pin", ...).
using InputRefusal = std::string_view;

// The 48 bytes a pin's aik_fp names; "pin" when it is not 96 hexadecimal digits.
std::expected<Digest48, InputRefusal> pinned_fingerprint(const Pin& pin);

// "identity not loaded" without an own pin, else pinned_fingerprint.
std::expected<Digest48, InputRefusal> own_fingerprint(const std::optional<Pin>& own_pin);

// The safety number of this account (`own`) and a contact; "no pin" when the contact has no
// usable pin, else the own fingerprint's refusal.
std::expected<std::string, InputRefusal> contact_safety_number(
    const Contact& contact, const std::expected<Digest48, InputRefusal>& own);

struct VerificationOutcome {
  bool matched = false;
  // The contact to store when the match changes it: verified, its pin verified, and a
  // placeholder user name replaced by the one a link carried.
  std::optional<Contact> updated{};
};

// Decides whether `code` (a verify link, or the safety number typed in any layout)
// confirms `contact`, filed under `account_id`. A contact whose identity changed or whose
// history broke stays as it is even when the code matches. The own fingerprint is consulted
// only when the code is compared as digits.
std::expected<VerificationOutcome, InputRefusal> verify_contact_code(
    const Contact& contact, std::string_view account_id, std::string_view code,
    const std::expected<Digest48, InputRefusal>& own);

// (short fingerprint of the account identity key, verify link of this account).
std::pair<std::string, std::string> own_verification(const Digest48& own,
                                                     std::string_view account_id,
                                                     std::string_view username);

std::string device_short_fingerprint(const HybridVerifyingKey& device_key);

// A nickname as stored: trimmed, at most 64 characters; none when nothing is left.
std::optional<std::string> contact_display_name(std::string_view name);

}  // namespace vova::client
