// The envelope header: a 67-byte prefix (magic "VOVA", version 1, suite, envelope id,
// chunk size, nonce prefix, key commitment) that every block is bound to, then the
// recipient count and one stanza per recipient, which are bound to nothing so that an
// envelope can be readdressed. All integers are big-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vova/crypto/bytes.h"
#include "vova/crypto/hash.h"
#include "vova/crypto/suite.h"
#include "vova/envelope/byte_io.h"
#include "vova/envelope/error.h"

namespace vova {

inline constexpr size_t kHeaderPrefixSize = 67;
inline constexpr uint16_t kEnvelopeVersion = 1;
inline constexpr uint32_t kMinChunkSize = 1024;
inline constexpr uint32_t kMaxChunkSize = 16777216;
inline constexpr size_t kMaxRecipients = 1024;
inline constexpr size_t kMaxWrappedKey = 64;
inline constexpr size_t kWrappedKeySize = 48;
inline constexpr size_t kTagSize = 16;

// Largest KEM ciphertext and signature block a reader accepts at a suite (1 to 3 only).
size_t kem_ciphertext_limit(SuiteId suite);
size_t signature_block_limit(SuiteId suite);

// 1024 to 16777216, tested without overflow.
constexpr bool valid_chunk_size(uint32_t chunk_size) {
  return chunk_size - kMinChunkSize <= kMaxChunkSize - kMinChunkSize;
}

using EnvelopeId = std::array<uint8_t, 16>;
using NoncePrefix = std::array<uint8_t, 7>;
using KeyCommitment = std::array<uint8_t, 32>;

struct HeaderPrefix {
  SuiteId suite = 0;
  EnvelopeId envelope_id{};
  uint32_t chunk_size = 0;
  NoncePrefix nonce_prefix{};
  KeyCommitment key_commitment{};

  std::array<uint8_t, kHeaderPrefixSize> encode() const;
  // labelled_hash("vova/v1/envelope/header", [prefix]): the associated data of every block.
  Digest48 hash() const;

  friend bool operator==(const HeaderPrefix&, const HeaderPrefix&) = default;
};

struct Stanza {
  Digest48 recipient_fingerprint{};
  Bytes kem_ciphertext;
  Bytes wrapped_key;

  friend bool operator==(const Stanza&, const Stanza&) = default;
};

struct EnvelopeHeader {
  HeaderPrefix prefix;
  std::vector<Stanza> stanzas;

  std::vector<Digest48> recipient_fingerprints() const;

  friend bool operator==(const EnvelopeHeader&, const EnvelopeHeader&) = default;
};

// Reads exactly the header and leaves the source at the metadata block's length. Each
// field is checked as soon as it is read; lengths are checked before anything is allocated.
EnvelopeResult<EnvelopeHeader> read_envelope_header(ByteSource& source,
                                                    const AcceptedSuites& accepted);
EnvelopeResult<EnvelopeHeader> read_envelope_header(ByteView envelope,
                                                    const AcceptedSuites& accepted);

// Writes the prefix, the u16 count and the stanzas; checks nothing.
EnvelopeResult<void> write_envelope_header(CountingWriter& sink, const HeaderPrefix& prefix,
                                           std::span<const Stanza> stanzas);
// u32 length, then the bytes.
EnvelopeResult<void> write_length_prefixed(CountingWriter& sink, ByteView bytes);

}  // namespace vova
