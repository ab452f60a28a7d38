// User-entered names: trimming by the Unicode White_Space property.
#pragma once

#include <string>
#include <string_view>

namespace vova::client {

// The text without white space at either end. Bytes that are not UTF-8 count as text.
std::string_view trim_unicode_space(std::string_view text);
// The text without white space at its end; leading white space stays.
std::string_view trim_unicode_space_end(std::string_view text);

// The first `limit` Unicode scalar values of a UTF-8 text.
std::string_view first_scalars(std::string_view text, size_t limit);

}  // namespace vova::client
