// AES-256-GCM for data at rest: a sealed value is nonce (12 random bytes) || ciphertext ||
// tag (16 bytes), so it is self-contained and 28 bytes longer than the plaintext.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vova/crypto/bytes.h"
#include "vova/crypto/error.h"
#include "vova/crypto/secure.h"

namespace vova {

inline constexpr size_t kAeadKeySize = 32;
inline constexpr size_t kAeadNonceSize = 12;
inline constexpr size_t kAeadTagSize = 16;
inline constexpr size_t kAeadOverhead = kAeadNonceSize + kAeadTagSize;

using AeadKey = std::span<const uint8_t, kAeadKeySize>;

// RngFailure when the nonce cannot be drawn; AuthenticationFailed when GCM refuses the
// lengths (plaintext over 2^36 - 32 bytes, associated data of 2^61 bytes or more).
CryptoResult<Bytes> aead_seal(AeadKey key, ByteView associated_data, ByteView plaintext);

// AuthenticationFailed for every fault alike (short input, wrong key or associated data,
// any changed byte); no plaintext is released unless the tag verifies. The plaintext is
// returned in wiping memory since callers open secrets with it.
CryptoResult<SecretBytes> aead_open(AeadKey key, ByteView associated_data, ByteView sealed);

}  // namespace vova
