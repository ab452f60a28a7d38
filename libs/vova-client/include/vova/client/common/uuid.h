// UUID texts: the hyphenated lowercase form this system writes, and the other standard
// forms it reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vova/client/keystore/client_error.h"

namespace vova::client {

using UuidBytes = std::array<uint8_t, 16>;

// Accepts the 36-character hyphenated form, 32 digits without hyphens, the hyphenated
// form in braces, and the hyphenated form after "urn:uuid:" in any letter case; digits in
// either case. The bytes are in the order of the text.
std::optional<UuidBytes> parse_uuid(std::string_view text);

// Exactly the hyphenated lowercase form (8-4-4-4-12).
bool is_canonical_uuid(std::string_view text);

// The bytes in the hyphenated lowercase form: the one form ids are compared in.
std::string canonical_uuid_text(const UuidBytes& bytes);

// A random (version 4) UUID in the hyphenated lowercase form.
ClientResult<std::string> new_random_uuid();

}  // namespace vova::client
