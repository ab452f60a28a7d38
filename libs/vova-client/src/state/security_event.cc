/*
 * Decides which security event kinds are warnings and builds the English sentences that describe
 * security events. Most builders join fixed text around one value with fill. The discarded-senders
 * and missing-prekey sentences assemble counts, sender lists and a suite level name themselves.
 */
#include "vova/client/state/security_event.h"

#include <algorithm>

namespace vova::client::security_event {
namespace {

std::string fill(std::string_view before, std::string_view value, std::string_view after) {
  std::string out(before);
  out += value;
  out += after;
  return out;
}

}  // namespace

// True only for the six kinds listed; any other kind, including an unrecognised one, is not a
// warning.
bool is_warning_event(std::string_view kind) {
  return kind == kCredentialChanged || kind == kIdentityWarning || kind == kOwnIdentityWarning ||
         kind == kVerificationMismatch || kind == kEnrollmentIdentityMismatch || kind == kDeviceRevoked;
}

std::string message_rejected(std::string_view error_text) {
  return fill("A message could not be authenticated and was discarded (", error_text, ").");
}
// A count of 1 gives exactly the single-message sentence. Any other count, 0 included, uses the
// plural form that names only the first reason.
std::string messages_rejected(uint64_t count, std::string_view first_reason) {
  if (count == 1) return message_rejected(first_reason);
  return fill(std::to_string(count) + " messages could not be authenticated and were discarded (the first: ",
              first_reason, ").");
}
// Lists at most three senders. " and " goes before the last name only when all of them fit, so
// three senders read "a, b and c". With four, the result is "a, b, c and 1 other sender". An empty
// list leaves no name after "from".
std::string senders_messages_discarded(uint64_t count, std::span<const std::string> senders,
                                       std::string_view why) {
  constexpr size_t kListed = 3;
  std::string names;
  const size_t listed = std::min(senders.size(), kListed);
  for (size_t i = 0; i < listed; ++i) {
    if (i > 0) names += i + 1 == listed && senders.size() == listed ? " and " : ", ";
    names += senders[i];
  }
  if (senders.size() > listed) {
    const size_t others = senders.size() - listed;
    names += " and " + std::to_string(others) + (others == 1 ? " other sender" : " other senders");
  }
  // The count and the sender list are independent. A count of 1 gives the singular wording even
  // when several senders are listed.
  const std::string head = count == 1 ? "A message from " : std::to_string(count) + " messages from ";
  return fill(head + names, count == 1 ? " was discarded (" : " were discarded (", std::string(why) + ").");
}
std::string own_device_revoked(std::string_view device_id) {
  return fill("Device ", device_id, " was revoked.");
}
std::string contact_revoked_device(std::string_view username) {
  return fill("", username, " revoked a device.");
}
std::string credential_changed(std::string_view username) {
  return fill("", username, "'s security credentials changed. Verify before sending.");
}
std::string identity_warning(std::string_view username) {
  return fill("", username, "'s identity history is inconsistent.");
}
std::string verification_mismatch(std::string_view username) {
  return fill("Verification code for ", username, " did not match.");
}
std::string vault_item_failed_verification(std::string_view item_name) {
  return fill("Cloud vault item \"", item_name, "\" failed verification during re-keying.");
}
std::string vault_item_unsupported_level(std::string_view item_name, SuiteId suite) {
  return fill("Cloud vault item \"", item_name,
              fill("\" could not be re-keyed: no active device supports its ",
                   suite_level_name(suite), " level."));
}
// Unlike the other builders, this one repeats the suite level name twice, once for the message and
// once for the missing keys.
std::string prekey_missing(uint64_t devices_left_out, SuiteId suite) {
  const std::string_view level = suite_level_name(suite);
  return std::to_string(devices_left_out) + " device(s) could not receive this " +
         std::string(level) + " message (no valid " + std::string(level) +
         " keys) and did not get it.";
}

}  // namespace vova::client::security_event
