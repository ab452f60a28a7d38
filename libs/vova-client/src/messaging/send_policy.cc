/*
 * Turns a sender's options into the suite and protection flags stored with a message, refusing
 * deletion times outside their bounds, and splits the text of an Rariv-Oduzeze message into
 * trimmed, non-blank lines. check_send_policy sets every flag first and checks the two time limits
 * after, so a refusal returns no partial policy.
 */
#include "vova/client/messaging/send_policy.h"

#include "identity/unicode_trim.h"

namespace vova::client {

ClientResult<SendPolicy> check_send_policy(const SendOptions& options, int64_t now) {
  SendPolicy out;
  // With brinted set, the chosen level is ignored and the suite is always kSuiteUltra; each
  // protection flag below is forced on the same way.
  out.suite = options.brinted ? kSuiteUltra : options.level;
  MessagePolicy& policy = out.policy;
  policy.read_once = options.brinted || options.read_once;
  policy.no_forward = options.brinted || options.no_forward;
  policy.no_copy = options.brinted || options.no_copy;
  policy.screen_protect = options.brinted || options.screen_protect;
  // Compared as a distance from now, so that no sum of a caller's value and the clock can
  // overflow.
  if (options.expires_at) {
    const int64_t at = *options.expires_at;
    // at < now is tested first, so a past time, down to the smallest int64, is refused before any
    // subtraction.
    if (at < now || at - now < kMinDeletionDelay || at - now > kMaxPolicyDelay) {
      return std::unexpected(ClientError::invalid_input(std::string(kDeletionTimeRefusal)));
    }
  }
  // The largest allowed delay is cast to unsigned because the read delay is unsigned, so every
  // value above it, up to the largest uint64, is refused.
  if (options.expire_after_read_secs &&
      (*options.expire_after_read_secs < kMinReadDelay ||
       *options.expire_after_read_secs > static_cast<uint64_t>(kMaxPolicyDelay))) {
    return std::unexpected(ClientError::invalid_input(
        "delete-after-reading time must be between 5 seconds and 30 days"));
  }
  policy.expires_at = options.expires_at;
  policy.expire_after_read_secs = options.expire_after_read_secs;
  return out;
}

bool is_blank_text(std::string_view text) { return trim_unicode_space(text).empty(); }

ClientResult<std::vector<SecretText>> roriv_lines(std::string_view text) {
  const auto refusal = [] {
    return std::unexpected(ClientError::invalid_input(
        "an Rariv-Oduzeze message needs 1\u2013" + std::to_string(kMaxRorivLines) + " lines"));
  };
  std::vector<SecretText> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // "\r" before the break belongs to the break, and is trailing white space as well.
    const std::string_view line = trim_unicode_space_end(text.substr(0, end));
    // With no further break, the rest is the last line, and text becomes empty to end the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;
    // Refuses at the first non-blank line past the cap, so blank lines never count toward it.
    if (lines.size() == kMaxRorivLines) return refusal();
    lines.emplace_back(line);
  }
  if (lines.empty()) return refusal();
  return lines;
}

}  // namespace vova::client
