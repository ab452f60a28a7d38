// Argon2id (version 0x13) stretching of a passphrase into a 32-byte key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vova/crypto/bytes.h"
#include "vova/crypto/error.h"
#include "vova/crypto/secure.h"

namespace vova {

struct Argon2Params {
  uint32_t m_kib;  // memory in KiB
  uint32_t t;      // passes
  uint32_t p;      // lanes
};

// What new key stores use.
inline constexpr Argon2Params kDefaultArgon2Params{65536, 3, 1};

inline constexpr size_t kArgon2SaltSize = 16;
using Argon2Key = SecretArray<32>;

// KeyDerivationFailed for parameters out of range (t < 1, m < 8, p outside 1..0xFFFFFF,
// m < 8p), for memory above the machine's physical memory (a damaged key store must not
// get the process killed by an overcommitted allocation), for a passphrase of 2^32 bytes or
// more, and when the working memory cannot be had.
CryptoResult<Argon2Key> argon2id_derive(ByteView passphrase,
                                        std::span<const uint8_t, kArgon2SaltSize> salt,
                                        Argon2Params params);

}  // namespace vova
