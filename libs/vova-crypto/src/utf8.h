// UTF-8 well-formedness (Unicode's table of well-formed byte sequences).
#pragma once

#include "vova/crypto/bytes.h"

namespace vova::detail {

// False for overlong forms, encoded surrogates, code points above U+10FFFF, stray
// continuation bytes and sequences cut at the end.
bool is_valid_utf8(ByteView bytes);

}  // namespace vova::detail
