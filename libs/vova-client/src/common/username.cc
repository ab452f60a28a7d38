/*
 * Turns a typed user name into its stored form by trimming Unicode blanks from both ends, then
 * lower-casing it in full.
 */
#include "vova/client/common/username.h"

#include "common/unicode_text.h"
#include "identity/unicode_trim.h"

namespace vova::client {

std::string normalized_username(std::string_view typed) {
  return unicode_lower(trim_unicode_space(typed));
}

}  // namespace vova::client
