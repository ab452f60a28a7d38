#include "vova/client/common/username.h"

#include "identity/unicode_trim.h"

namespace vova::client {

std::string normalized_username(std::string_view typed) {
  return lower_case_unicode(trim_unicode_space(typed));
}

}  // namespace vova::client
