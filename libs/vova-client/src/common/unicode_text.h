// Unicode text handling: well-formed UTF-8 out of file-system names, and full lower-casing
// for case-insensitive search and for the stored form of user names.
#pragma once

#include <string>
#include <string_view>

namespace vova::client {

// The text with every byte sequence that is not well-formed UTF-8 replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Full Unicode lower-casing (one character may become two, U+0130 does) with the
// final-sigma rule; ill-formed bytes are copied unchanged.
std::string unicode_lower(std::string_view text);

}  // namespace vova::client
