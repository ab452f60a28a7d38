// Hexadecimal texts of fingerprints and entry hashes: written in lower case, read in either.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vova/crypto/bytes.h"
#include "vova/crypto/hash.h"

namespace vova::client {

std::string lower_hex(ByteView bytes);

// The value of one hexadecimal digit of either case, or -1.
int hex_value(char c);

// Exactly 96 hexadecimal digits of either case; anything else is none.
std::optional<Digest48> parse_hex48(std::string_view text);

}  // namespace vova::client
