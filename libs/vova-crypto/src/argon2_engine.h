// Argon2id (version 0x13) computed in memory the caller provides, so that the memory can be
// mapped, advised and faulted in before the passphrase arrives.
#pragma once

#include <cstddef>
#include <span>

#include "argon2_block.h"
#include "vova/crypto/argon2.h"

namespace vova::detail {

// Blocks of working memory for checked parameters: m rounded down to a multiple of 4p.
size_t argon2_block_count(Argon2Params params);

struct Argon2Input {
  ByteView passphrase;
  std::span<const uint8_t, kArgon2SaltSize> salt;
  // Key stores use neither; the algorithm's test vectors use both.
  ByteView secret = {};
  ByteView associated = {};
};

// Expects checked parameters and at least argon2_block_count(params) blocks of `memory`,
// whose contents it overwrites and leaves behind (the caller wipes them). Fails only for an
// input of 2^32 bytes or more.
CryptoResult<Argon2Key> argon2id_compute(const Argon2Input& input, Argon2Params params,
                                         std::span<Argon2Block> memory,
                                         Argon2Build build = argon2_best_build());

}  // namespace vova::detail
