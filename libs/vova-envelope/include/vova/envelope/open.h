// Opening: unwraps the content key from this device's stanza, decrypts and checks every
// block in order, and succeeds only when the signature block names a signer the caller
// vouches for and that signer's signature over the transcript verifies.
//
// Each chunk's plaintext is released as soon as its tag verifies, but the envelope as a
// whole is known good only when the open returns success: streaming callers write into a
// TempFile (or seal from the pipe) and use the result only after that.
#pragma once

#include <functional>
#include <optional>

#include "vova/crypto/kem.h"
#include "vova/crypto/sig.h"
#include "vova/envelope/byte_io.h"
#include "vova/envelope/error.h"
#include "vova/envelope/file_io.h"
#include "vova/envelope/header.h"
#include "vova/envelope/metadata.h"
#include "vova/envelope/pipe.h"

namespace vova {

// Called at most once, after the whole body, with the signer fingerprint from the
// signature block; returns that signer's key, or nothing when the caller does not vouch
// for it.
using SignerResolver = std::function<std::optional<HybridVerifyingKey>(const Digest48&)>;

struct OpenedEnvelope {
  EnvelopeMetadata metadata;
  HeaderPrefix header;
  Digest48 signer_fingerprint{};
  uint64_t plaintext_len = 0;
  SecretBytes plaintext;  // filled by the in-memory open only; wiped when released
};

// In memory: the plaintext comes back in the result. It grows in wiping memory, so neither
// a failed open nor an outgrown block leaves any of it behind.
EnvelopeResult<OpenedEnvelope> open_envelope(ByteView envelope, const HybridKemSecretKey& own_key,
                                             const AcceptedSuites& accepted,
                                             const SignerResolver& resolver);

// Streaming over any source, each chunk's plaintext written to `sink`, which is flushed
// only after every check has passed.
EnvelopeResult<OpenedEnvelope> open_envelope(ByteSource& source, ByteSink& sink,
                                             const HybridKemSecretKey& own_key,
                                             const AcceptedSuites& accepted,
                                             const SignerResolver& resolver);

// To a file (a TempFile's writer).
EnvelopeResult<OpenedEnvelope> open_envelope(FileReader source, FileWriter& sink,
                                             const HybridKemSecretKey& own_key,
                                             const AcceptedSuites& accepted,
                                             const SignerResolver& resolver);

// Into the pipe; the writer is dropped when the open returns, whatever the outcome.
EnvelopeResult<OpenedEnvelope> open_envelope(FileReader source, ChannelWriter sink,
                                             const HybridKemSecretKey& own_key,
                                             const AcceptedSuites& accepted,
                                             const SignerResolver& resolver);

// Checks everything and keeps no plaintext.
EnvelopeResult<OpenedEnvelope> verify_envelope(FileReader source,
                                               const HybridKemSecretKey& own_key,
                                               const AcceptedSuites& accepted,
                                               const SignerResolver& resolver);

}  // namespace vova
