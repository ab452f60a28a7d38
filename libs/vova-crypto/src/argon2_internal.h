// The pieces of argon2id_derive, exposed so tests and benchmarks can reach each one.
#pragma once

#include "argon2_work_area.h"
#include "vova/crypto/argon2.h"

namespace vova::detail {

// The parameter checks in their fixed order, then the memory guard against
// `physical_memory` bytes.
CryptoResult<void> check_argon2_params(Argon2Params params, uint64_t physical_memory);

uint64_t physical_memory_bytes();

// A derivation with checked parameters in `area`, grown as needed and wiped afterwards.
CryptoResult<Argon2Key> argon2id_in(Argon2WorkArea& area, ByteView passphrase,
                                    std::span<const uint8_t, kArgon2SaltSize> salt,
                                    Argon2Params params);

}  // namespace vova::detail
