// Sealing: encrypts a plaintext of any length in chunks behind an encrypted metadata block,
// addresses the content key to every recipient and signs a transcript of the result. One
// routine serves every instance; they differ only in where the plaintext comes from and
// where the envelope goes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "vova/crypto/kem.h"
#include "vova/crypto/sig.h"
#include "vova/envelope/byte_io.h"
#include "vova/envelope/error.h"
#include "vova/envelope/file_io.h"
#include "vova/envelope/header.h"
#include "vova/envelope/metadata.h"
#include "vova/envelope/pipe.h"

namespace vova {

inline constexpr uint32_t kMessageChunkSize = 65536;
inline constexpr uint32_t kFileChunkSize = 1048576;

struct SealParams {
  std::vector<HybridKemPublicKey> recipients;  // 1 to 1024; the stanzas follow this order
  const HybridSigningKey& signer;
  EnvelopeMetadata metadata;
  uint32_t chunk_size = kMessageChunkSize;
  SuiteId suite = kSuiteBase;
};

struct SealOutcome {
  EnvelopeId envelope_id{};
  uint64_t plaintext_len = 0;
  uint64_t envelope_len = 0;
};

// Called after each data chunk with the plaintext bytes sealed so far (once with 0 for an
// empty plaintext).
using SealProgress = std::function<void(uint64_t)>;

// The exact length of the envelope that sealing `plaintext_len` bytes with `params` gives,
// known before anything is sealed, so that the envelope can be announced (an upload's size)
// while it is still being made. Refuses what sealing would refuse before it starts, and a
// plaintext of more chunks than an envelope can hold.
EnvelopeResult<uint64_t> sealed_envelope_length(const SealParams& params, uint64_t plaintext_len);

// The longest envelope any sender can make of `plaintext_len` bytes for `recipients`
// recipients, over every suite, chunk size and metadata block an opener accepts: what a
// download of an envelope whose plaintext size was announced may grow to.
uint64_t longest_envelope_length(uint64_t plaintext_len, size_t recipients);

// In memory: the whole envelope in a new vector.
EnvelopeResult<Bytes> seal_envelope(const SealParams& params, ByteView plaintext);

// Streaming over any source and sink; the sink is flushed before success is reported and
// not flushed after a failure. The instances below take their source over and close it.
EnvelopeResult<SealOutcome> seal_envelope(const SealParams& params, ByteSource& source,
                                          ByteSink& sink, const SealProgress& progress = {});

// A file to a file (attachments with progress; local files into a TempFile's writer).
EnvelopeResult<SealOutcome> seal_envelope(const SealParams& params, FileReader source,
                                          FileWriter& sink, const SealProgress& progress = {});

// The pipe's plaintext into a file (re-encryption). End of data from the pipe looks the
// same whether the open that fed it succeeded or not: check the open's own result before
// using what was sealed.
EnvelopeResult<SealOutcome> seal_envelope(const SealParams& params, ChannelReader source,
                                          FileWriter& sink);

}  // namespace vova
