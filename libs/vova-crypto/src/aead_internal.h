// The deterministic half of aead_seal, for tests against published vectors.
#pragma once

#include "vova/crypto/aead.h"

namespace vova::detail {

// nonce || AES-256-GCM(key, nonce, associated_data, plaintext) || tag.
CryptoResult<Bytes> aead_seal_with_nonce(AeadKey key,
                                         std::span<const uint8_t, kAeadNonceSize> nonce,
                                         ByteView associated_data, ByteView plaintext);

}  // namespace vova::detail
