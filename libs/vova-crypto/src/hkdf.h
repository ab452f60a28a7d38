// HKDF-SHA-384 with arbitrary salt, key material, info and output length; derive_key is
// this with the label as salt. Exposed for tests that check it against published vectors.
#pragma once

#include "vova/crypto/bytes.h"

namespace vova::detail {

// False when HKDF refuses the output length (more than 255 * 48 bytes) or OpenSSL fails.
[[nodiscard]] bool hkdf_sha384(ByteView salt, ByteView key_material, ByteView info,
                               MutableByteView out);

}  // namespace vova::detail
