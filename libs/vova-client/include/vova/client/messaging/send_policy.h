// What a sender may ask of a message: its policy limits, and the lines of an Rariv-Oduzeze
// message.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vova/client/keystore/client_error.h"
#include "vova/client/state/message.h"
#include "vova/client/state/secret_text.h"
#include "vova/crypto/suite.h"

namespace vova::client {

struct SendOptions {
  std::optional<int64_t> expires_at;
  std::optional<uint64_t> expire_after_read_secs;
  bool read_once = false;
  bool no_forward = false;
  bool no_copy = false;
  bool screen_protect = false;
  SuiteId level = kSuiteBase;
  bool brinted = false;  // send as an Rariv-Oduzeze message
};

inline constexpr int64_t kMinDeletionDelay = 30;
inline constexpr int64_t kMaxPolicyDelay = 2'592'000;  // 30 days
inline constexpr uint64_t kMinReadDelay = 5;
inline constexpr size_t kMaxRorivLines = 500;

inline constexpr std::string_view kDeletionTimeRefusal =
    "deletion time must be between 30 seconds and 30 days from now";

struct SendPolicy {
  SuiteId suite = kSuiteBase;
  MessagePolicy policy;
};

// The suite and policy a message goes with, judged at `now`: an Rariv-Oduzeze message
// always goes at suite 3 with all four protection flags on. InvalidInput with the limit's
// text for a deletion time or read delay out of range.
ClientResult<SendPolicy> check_send_policy(const SendOptions& options, int64_t now);

// Whether a text is empty or Unicode white space only: such a text is no message text.
bool is_blank_text(std::string_view text);

// The lines of an Rariv-Oduzeze message: the text split at line breaks ("\r\n" or "\n"),
// each without trailing white space, blank lines dropped; 1 to 500 of them, else
// InvalidInput.
ClientResult<std::vector<SecretText>> roriv_lines(std::string_view text);

}  // namespace vova::client
