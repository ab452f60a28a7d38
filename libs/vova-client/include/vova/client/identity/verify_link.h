// The verify link one user hands another: "vova://verify?v=1&acct=...&fp=...&u=...".
// Nothing in it is escaped, so a user name holding "&" cuts the link there.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vova/crypto/hash.h"

namespace vova::client {

struct VerifyLink {
  std::string account_id;
  Digest48 fingerprint{};
  std::optional<std::string> username{};

  // None unless the text is a link of version 1 with an account id and a 48-byte "fp"; the
  // last occurrence of a key counts and unknown keys are ignored.
  static std::optional<VerifyLink> parse(std::string_view text);

  friend bool operator==(const VerifyLink&, const VerifyLink&) = default;
};

std::string build_verify_link(std::string_view account_id, std::span<const uint8_t, 48> fingerprint,
                              std::string_view username);

}  // namespace vova::client
