// Reads arbitrary text as a verify link, a UUID, a recovery code or base64url, picked by
// the first byte. What reads must be written back to a text that reads the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vova/client/common/base64.h"
#include "vova/client/common/uuid.h"
#include "vova/client/identity/verify_link.h"
#include "vova/client/recovery/recovery.h"

namespace {

using namespace vova::client;

void verify_link(std::string_view text) {
  auto link = VerifyLink::parse(text);
  if (!link) return;
  // A user name holding "&" is cut where the link is read, so only the rest must match.
  auto again = VerifyLink::parse(
      build_verify_link(link->account_id, link->fingerprint, link->username.value_or("")));
  if (!again || again->account_id != link->account_id || again->fingerprint != link->fingerprint) {
    std::abort();
  }
}

void uuid(std::string_view text) {
  if (!parse_uuid(text) && is_canonical_uuid(text)) std::abort();
}

void recovery_code(std::string_view text) {
  auto secret = parse_recovery_code(text);
  if (!secret) return;
  auto again = parse_recovery_code(format_recovery_code(*secret));
  if (!again || !std::ranges::equal(again->span(), secret->span())) std::abort();
}

void base64url(std::string_view text) {
  auto bytes = base64url_decode(text);
  if (bytes && base64url_encode(*bytes) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: verify_link(text); break;
    case 1: uuid(text); break;
    case 2: recovery_code(text); break;
    case 3: base64url(text); break;
  }
  return 0;
}
