// The envelope's key schedule: from one random content key come the key commitment in the
// header, the payload key that encrypts every block, and one stanza per recipient that
// carries the content key through the hybrid KEM. Every block and stanza is bound to the
// header prefix through its hash H.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gcm.h"
#include "vova/crypto/hash.h"
#include "vova/crypto/kem.h"
#include "vova/crypto/secure.h"
#include "vova/envelope/error.h"
#include "vova/envelope/header.h"

namespace vova {

using ContentKey = SecretArray<32>;

enum class BlockDomain : uint8_t {
  kChunk = 0,       // a data chunk followed by more chunks
  kFinalChunk = 1,  // the last data chunk
  kMetadata = 2,
  kSignature = 3,
};

// derive_key(content key, "vova/v1/envelope/key-commit", suite | envelope id | chunk size |
// nonce prefix).
EnvelopeResult<KeyCommitment> key_commitment(const ContentKey& content_key,
                                             const HeaderPrefix& prefix);

// derive_key(content key, "vova/v1/envelope/payload-key", H).
EnvelopeResult<DerivedKey> payload_key(const ContentKey& content_key, const Digest48& header_hash);

// nonce prefix (7) | counter (u32) | domain (u8).
GcmNonce chunk_nonce(const HeaderPrefix& prefix, uint32_t counter, BlockDomain domain);

EnvelopeResult<Stanza> wrap_cek(const Digest48& header_hash, const HybridKemPublicKey& recipient,
                                const ContentKey& content_key);

// One stanza per recipient, in order; the first failure ends it.
EnvelopeResult<std::vector<Stanza>> build_stanzas(const Digest48& header_hash,
                                                  std::span<const HybridKemPublicKey> recipients,
                                                  const ContentKey& content_key);

// Finds the first stanza carrying this key's fingerprint and recovers the content key,
// checking it against the header's commitment. Later stanzas are never tried.
EnvelopeResult<ContentKey> unwrap_cek(const EnvelopeHeader& header,
                                      const HybridKemSecretKey& own_key);

}  // namespace vova
