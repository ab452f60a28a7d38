// The one form of a user name that this account stores and asks the server's directory
// for, whatever blanks and letter case the user typed.
#pragma once

#include <string>
#include <string_view>

namespace vova::client {

// `typed` without Unicode white space at either end, then lower-cased scalar by scalar.
std::string normalized_username(std::string_view typed);

}  // namespace vova::client
