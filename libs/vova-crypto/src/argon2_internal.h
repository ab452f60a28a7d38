// The pieces of argon2id_derive, exposed so tests can reach each one.
#pragma once

#include "vova/crypto/argon2.h"

namespace vova::detail {

// The parameter checks in their fixed order, then the memory guard against
// `physical_memory` bytes.
CryptoResult<void> check_argon2_params(Argon2Params params, uint64_t physical_memory);

uint64_t physical_memory_bytes();

// The two engines behind argon2id_derive; both expect checked parameters. libsodium is the
// faster one but only computes one lane.
bool libsodium_handles(Argon2Params params);
CryptoResult<Argon2Key> argon2id_libsodium(ByteView passphrase,
                                           std::span<const uint8_t, kArgon2SaltSize> salt,
                                           Argon2Params params);
CryptoResult<Argon2Key> argon2id_libargon2(ByteView passphrase,
                                           std::span<const uint8_t, kArgon2SaltSize> salt,
                                           Argon2Params params);

}  // namespace vova::detail
