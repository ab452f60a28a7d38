// User-entered names: trimming by the Unicode White_Space property, lower-casing.
#pragma once

#include <string>
#include <string_view>

namespace vova::client {

// The text without white space at either end. Bytes that are not UTF-8 count as text.
std::string_view trim_unicode_space(std::string_view text);

// The first `limit` Unicode scalar values of a UTF-8 text.
std::string_view first_scalars(std::string_view text, size_t limit);

// The text with each scalar replaced by its simple lower-case mapping (Unicode's
// UnicodeData table). Bytes that are not well-formed UTF-8 are kept as they are.
std::string lower_case_unicode(std::string_view text);

}  // namespace vova::client
