/*
 * Builds and parses verify links: the fixed prefix followed by an &-separated query of v, acct, fp
 * and u. build_verify_link writes the fingerprint as lowercase hex and appends the account id and
 * username as given.
 */
#include "vova/client/identity/verify_link.h"

#include "identity/hex_text.h"

namespace vova::client {
namespace {

constexpr std::string_view kPrefix = "vova://verify?";

}  // namespace

std::string build_verify_link(std::string_view account_id, std::span<const uint8_t, 48> fingerprint,
                              std::string_view username) {
  std::string link(kPrefix);
  link.append("v=1&acct=").append(account_id);
  link.append("&fp=").append(lower_hex(fingerprint));
  link.append("&u=").append(username);
  return link;
}

std::optional<VerifyLink> VerifyLink::parse(std::string_view text) {
  if (!text.starts_with(kPrefix)) return std::nullopt;
  std::string_view query = text.substr(kPrefix.size());
  std::optional<std::string_view> version, account_id, username;
  std::optional<Digest48> fingerprint;
  while (true) {
    const size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const size_t eq = piece.find('=');
    // A piece without '=', such as the empty piece in "a=1&&b=2", refuses the whole link.
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = piece.substr(0, eq);
    const std::string_view value = piece.substr(eq + 1);
    // Unknown keys are skipped, and a repeated key keeps its last value.
    if (key == "v") version = value;
    else if (key == "acct") account_id = value;
    else if (key == "fp") fingerprint = parse_hex48(value);
    else if (key == "u") username = value;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  // An absent version compares unequal to "1"; of the four keys, only the username is optional.
  if (version != "1" || !account_id || !fingerprint) return std::nullopt;
  VerifyLink link{.account_id = std::string(*account_id), .fingerprint = *fingerprint};
  if (username) link.username = std::string(*username);
  return link;
}

}  // namespace vova::client
