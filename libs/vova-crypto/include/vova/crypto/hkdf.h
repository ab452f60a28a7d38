// HKDF-SHA-384 (extract then expand) with an explicit salt and info: the one key
// derivation every labelled derivation of the system is built on.
#pragma once

#include "vova/crypto/bytes.h"
#include "vova/crypto/error.h"

namespace vova {

// Fills `out` with HKDF-SHA-384 output. KeyDerivationFailed when HKDF refuses the output
// length (more than 255 * 48 bytes) or the library fails; `out` is then unusable.
CryptoResult<void> hkdf_sha384(ByteView salt, ByteView key_material, ByteView info,
                               MutableByteView out);

}  // namespace vova
