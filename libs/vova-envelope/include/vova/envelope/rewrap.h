// Rewrapping: readdresses an envelope to new recipients without touching its body. The
// header prefix and every byte after the stanzas are copied unchanged (they are what the
// blocks and the signature cover); only the count and the stanzas are new.
#pragma once

#include <cstdint>
#include <span>

#include "vova/crypto/kem.h"
#include "vova/envelope/byte_io.h"
#include "vova/envelope/error.h"
#include "vova/envelope/file_io.h"

namespace vova {

// Appends the new envelope to `out` and returns the number of bytes appended; on failure
// `out` is unchanged.
EnvelopeResult<uint64_t> rewrap_envelope(ByteView envelope, Bytes& out,
                                         const HybridKemSecretKey& own_key,
                                         const AcceptedSuites& accepted,
                                         std::span<const HybridKemPublicKey> new_recipients);

// File to file; the sink is flushed before success is reported.
EnvelopeResult<uint64_t> rewrap_envelope(FileReader source, ByteSink& sink,
                                         const HybridKemSecretKey& own_key,
                                         const AcceptedSuites& accepted,
                                         std::span<const HybridKemPublicKey> new_recipients);

}  // namespace vova
