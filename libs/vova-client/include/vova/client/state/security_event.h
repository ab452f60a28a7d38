// Security events: the user-visible record of security-relevant happenings, and the
// fixed kinds and detail texts the system records.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "vova/client/state/json_codec.h"
#include "vova/crypto/suite.h"

namespace vova::client {

struct SecurityEvent {
  int64_t at = 0;
  std::string kind;
  std::string detail;
  bool operator==(const SecurityEvent&) const = default;
};

template <>
struct RecordSpec<SecurityEvent> {
  static constexpr std::string_view kName = "SecurityEvent";
  static constexpr size_t kArrayMinimum = 3;
  static constexpr auto kFields = std::tuple{required_field("at", &SecurityEvent::at),
                                             required_field("kind", &SecurityEvent::kind),
                                             required_field("detail", &SecurityEvent::detail)};
};

namespace security_event {

inline constexpr std::string_view kMessageRejected = "message_rejected";
inline constexpr std::string_view kDeviceRevoked = "device_revoked";
inline constexpr std::string_view kCredentialChanged = "credential_changed";
inline constexpr std::string_view kIdentityWarning = "identity_warning";
inline constexpr std::string_view kOwnIdentityWarning = "own_identity_warning";
inline constexpr std::string_view kVerificationMismatch = "verification_mismatch";
inline constexpr std::string_view kVaultMetaRejected = "vault_meta_rejected";
inline constexpr std::string_view kVaultRewrapSkipped = "vault_rewrap_skipped";
inline constexpr std::string_view kPrekeyMissing = "prekey_missing";
inline constexpr std::string_view kEnrollmentIdentityMismatch = "enrollment_identity_mismatch";

// Whether an event of this kind warns about an identity: a contact's or this account's
// changed, broken or mismatched history, or a device revoked. Such events outlive the
// routine ones (rejected items, vault entries, prekeys) that anyone able to send to the
// account or to answer for the server can cause at will.
bool is_warning_event(std::string_view kind);

// Details without a placeholder.
inline constexpr std::string_view kOwnIdentityWarningDetail =
    "Your identity log could not be verified against the pinned history";
inline constexpr std::string_view kVaultMetaRejectedDetail =
    "A cloud vault entry failed authentication and is hidden.";
inline constexpr std::string_view kVaultRewrapUnauthenticatedDetail =
    "A cloud vault entry failed authentication during re-keying.";
inline constexpr std::string_view kEnrollmentIdentityMismatchDetail =
    "The account identity did not match the one confirmed during enrollment.";

std::string message_rejected(std::string_view error_text);
// One event for the `count` items of one inbox run that were refused, the first for
// `first_reason`: message_rejected's text for one.
std::string messages_rejected(uint64_t count, std::string_view first_reason);
// One event for the `count` items of one inbox run discarded because of their senders,
// named by the caller (three at most are listed, the others counted), for `why`.
std::string senders_messages_discarded(uint64_t count, std::span<const std::string> senders,
                                       std::string_view why);
inline constexpr std::string_view kSenderUnreadable = "the sender's identity could not be read";
inline constexpr std::string_view kFailingTooLong = "processing kept failing for hours";
std::string own_device_revoked(std::string_view device_id);
std::string contact_revoked_device(std::string_view username);
std::string credential_changed(std::string_view username);
std::string identity_warning(std::string_view username);
std::string verification_mismatch(std::string_view username);
std::string vault_item_failed_verification(std::string_view item_name);
std::string vault_item_unsupported_level(std::string_view item_name, SuiteId suite);
std::string prekey_missing(uint64_t devices_left_out, SuiteId suite);

}  // namespace security_event

}  // namespace vova::client
