/*
 * Opens an envelope read from a byte source. It first reads the header and unwraps the content key
 * with the device's own KEM key. It then derives a payload key bound to the header hash, and
 * authenticates the metadata block, the data chunks and the signature block, in that order, with
 * one GCM opener and the header hash as AAD. Each chunk's plaintext goes to the sink as soon as
 * its tag verifies, so a streaming sink can receive data before the signer is checked. The sink is
 * flushed only after the signature verifies and no trailing data remains. A transcript of the
 * prefix, the sealed metadata and the sealed chunks yields the digest the signature is checked
 * over. The overloads adapt memory, file, channel and discarding sinks to the core function.
 */
#include "vova/envelope/open.h"

#include <utility>

#include "chunk_transcript.h"
#include "gcm.h"
#include "key_schedule.h"
#include "transcript.h"
#include "vova/crypto/canon.h"
#include "wire.h"

namespace vova {

namespace labels = envelope_labels;

namespace {

// Drops every byte it is given, so verify_envelope can run the full authentication without keeping
// any plaintext.
class DiscardSink final : public ByteSink {
 public:
  IoResult<size_t> write(ByteView bytes) override { return bytes.size(); }
  IoResult<void> flush() override { return {}; }
};

// Reads one length-prefixed block into `sealed` and opens it into `plain`.
EnvelopeResult<void> read_block(ByteSource& source, size_t limit, GcmOpener& gcm,
                                const GcmNonce& nonce, const Digest48& aad, Bytes& sealed,
                                SecretBytes& plain) {
  // The length-prefixed field is refused if it is longer than `limit`, before anything is
  // decrypted.
  if (auto r = envelope_wire::read_limited_field(source, limit, sealed); !r) return r;
  // A block shorter than a tag gets an empty output instead of an unsigned underflow; with no room
  // for a tag, it fails authentication.
  plain.resize(sealed.size() < kGcmTagSize ? 0 : sealed.size() - kGcmTagSize);
  if (!gcm.open(nonce, aad, sealed, plain.data())) {
    return std::unexpected(CryptoError::authentication_failed());
  }
  return {};
}

// Walks the data chunks, releasing each plaintext to `sink` once its tag has verified.
// Returns the plaintext length.
EnvelopeResult<uint64_t> read_chunks(ByteSource& source, ByteSink& sink,
                                     const HeaderPrefix& prefix, const Digest48& header_hash,
                                     GcmOpener& gcm, ChunkTranscript& transcript) {
  SecretBytes plain;
  CountingWriter out(sink);
  uint64_t total = 0;
  // Each chunk's nonce comes from its counter and from whether it is final. A chunk that is
  // reordered, dropped, duplicated or has its kind flipped is opened under the wrong nonce and
  // fails its tag check.
  for (uint32_t counter = 0;; ++counter) {
    auto kind = envelope_wire::read_u8(source);
    if (!kind) return std::unexpected(kind.error());
    if (*kind != labels::kChunkMore && *kind != labels::kChunkFinal) {
      return std::unexpected(EnvelopeError::invalid_format("chunk kind"));
    }
    const bool final = *kind == labels::kChunkFinal;
    Bytes sealed = transcript.take_buffer();
    const auto nonce =
        chunk_nonce(prefix, counter, final ? BlockDomain::kFinalChunk : BlockDomain::kChunk);
    if (auto r = read_block(source, size_t{prefix.chunk_size} + kGcmTagSize, gcm, nonce,
                            header_hash, sealed, plain);
        !r) {
      return std::unexpected(r.error());
    }
    // Only the final chunk may be short. A non-final chunk must hold exactly chunk_size bytes, so
    // chunk boundaries are fixed by the header.
    if (!final && plain.size() != prefix.chunk_size) {
      return std::unexpected(EnvelopeError::invalid_format("short non-final chunk"));
    }
    // Written before the chunk is added to the transcript or the next chunk is read. A later
    // failure therefore leaves earlier chunks already in the sink.
    if (auto r = out.write_all(plain); !r) return std::unexpected(EnvelopeError(r.error()));
    total += plain.size();
    // The sealed bytes, not the plaintext, go into the transcript together with the kind byte.
    transcript.add_chunk(*kind, std::move(sealed));
    if (final) return total;
    // The chunk count is capped, so the loop cannot run past this counter value without a final
    // chunk.
    if (counter == labels::kLastChunkCounter) {
      return std::unexpected(EnvelopeError::invalid_format("too many chunks"));
    }
  }
}

struct SignatureBlock {
  Digest48 signer_fingerprint;
  Bytes signature;
};

EnvelopeResult<SignatureBlock> parse_signature_block(ByteView plaintext) {
  CanonReader in(plaintext);
  auto fingerprint = in.read_array48();
  if (!fingerprint) return std::unexpected(fingerprint.error());
  auto signature = in.read_bytes();
  if (!signature) return std::unexpected(signature.error());
  if (in.remaining() != 0) return std::unexpected(CryptoError::malformed("trailing bytes"));
  return SignatureBlock{*fingerprint, Bytes(signature->begin(), signature->end())};
}

}  // namespace

EnvelopeResult<OpenedEnvelope> open_envelope(ByteSource& source, ByteSink& sink,
                                             const HybridKemSecretKey& own_key,
                                             const AcceptedSuites& accepted,
                                             const SignerResolver& resolver) {
  auto header = read_envelope_header(source, accepted);
  if (!header) return std::unexpected(header.error());
  const HeaderPrefix& prefix = header->prefix;
  // The content key is unwrapped before any block is read; an envelope this key cannot open stops
  // here.
  auto content_key = unwrap_cek(*header, own_key);
  if (!content_key) return std::unexpected(content_key.error());
  const Digest48 header_hash = prefix.hash();
  auto payload = payload_key(*content_key, header_hash);
  if (!payload) return std::unexpected(payload.error());
  GcmOpener gcm(payload->span());
  LabelledHasher transcript(labels::kTranscript);
  // The transcript starts with the encoded header prefix, so the signature also covers the header.
  transcript.add_part(prefix.encode());

  OpenedEnvelope opened;
  opened.header = prefix;
  Bytes sealed;
  SecretBytes plain;
  // The metadata block uses counter 0, like the first chunk, and differs from it only by its block
  // domain.
  if (auto r = read_block(source, kMaxMetadataBlock, gcm,
                          chunk_nonce(prefix, 0, BlockDomain::kMetadata), header_hash, sealed,
                          plain);
      !r) {
    return std::unexpected(r.error());
  }
  // Metadata that authenticates but does not decode is reported as a format error.
  auto metadata = EnvelopeMetadata::decode(plain);
  if (!metadata) return std::unexpected(EnvelopeError::invalid_format("metadata"));
  opened.metadata = std::move(*metadata);
  // The sealed metadata, not its plaintext, is what enters the transcript.
  transcript.add_part(sealed);

  ChunkTranscript chunk_transcript(transcript);
  auto plaintext_len = read_chunks(source, sink, prefix, header_hash, gcm, chunk_transcript);
  if (!plaintext_len) return std::unexpected(plaintext_len.error());
  const Digest48 digest = chunk_transcript.finish();
  opened.plaintext_len = *plaintext_len;

  // Reuses `sealed` and `plain` from the metadata read. Its size limit depends on the suite.
  if (auto r = read_block(source, signature_block_limit(prefix.suite), gcm,
                          chunk_nonce(prefix, 0, BlockDomain::kSignature), header_hash, sealed,
                          plain);
      !r) {
    return std::unexpected(r.error());
  }
  uint8_t extra;
  // A one-byte read that returns a non-zero count means bytes follow the signature block. This is
  // refused before the signer is resolved.
  auto more = read_full(source, MutableByteView(&extra, 1));
  if (!more) return std::unexpected(EnvelopeError(more.error()));
  if (*more != 0) return std::unexpected(EnvelopeError::invalid_format("trailing data"));

  auto block = parse_signature_block(plain);
  if (!block) return std::unexpected(block.error());
  // The resolver is asked only for the fingerprint the block claims. The key it returns must match
  // the header's suite, and its own fingerprint must equal that claim, compared in constant time.
  std::optional<HybridVerifyingKey> signer = resolver(block->signer_fingerprint);
  if (!signer || signer->suite() != prefix.suite ||
      !ct_equal(signer->fingerprint(), block->signer_fingerprint)) {
    return std::unexpected(EnvelopeError::unknown_signer());
  }
  // Verifies over the finished transcript digest under a fixed context label, not over the
  // plaintext itself.
  if (!hybrid_verify(*signer, as_bytes(labels::kSignatureContext), digest,
                     block->signature)) {
    return std::unexpected(EnvelopeError::sender_signature_invalid());
  }
  // Reached only when every check has passed, so a failed open never flushes the sink.
  if (auto r = sink.flush(); !r) return std::unexpected(EnvelopeError(r.error()));
  opened.signer_fingerprint = block->signer_fingerprint;
  return opened;
}

// Collects the plaintext in memory and attaches it to the result only on success. On failure the
// result carries no plaintext.
EnvelopeResult<OpenedEnvelope> open_envelope(ByteView envelope, const HybridKemSecretKey& own_key,
                                             const AcceptedSuites& accepted,
                                             const SignerResolver& resolver) {
  SliceSource source(envelope);
  SecretBytes plaintext;
  SecretVectorSink sink(plaintext);
  auto opened = open_envelope(source, sink, own_key, accepted, resolver);
  if (!opened) return opened;
  opened->plaintext = std::move(plaintext);
  return opened;
}

EnvelopeResult<OpenedEnvelope> open_envelope(FileReader source, FileWriter& sink,
                                             const HybridKemSecretKey& own_key,
                                             const AcceptedSuites& accepted,
                                             const SignerResolver& resolver) {
  return open_envelope(static_cast<ByteSource&>(source), sink, own_key, accepted, resolver);
}

// The ChannelWriter is taken by value, so its destructor closes the pipe once the call is over,
// and the reader then sees end of stream.
EnvelopeResult<OpenedEnvelope> open_envelope(FileReader source, ChannelWriter sink,
                                             const HybridKemSecretKey& own_key,
                                             const AcceptedSuites& accepted,
                                             const SignerResolver& resolver) {
  return open_envelope(static_cast<ByteSource&>(source), static_cast<ByteSink&>(sink), own_key,
                       accepted, resolver);
}

EnvelopeResult<OpenedEnvelope> verify_envelope(FileReader source,
                                               const HybridKemSecretKey& own_key,
                                               const AcceptedSuites& accepted,
                                               const SignerResolver& resolver) {
  DiscardSink sink;
  return open_envelope(static_cast<ByteSource&>(source), sink, own_key, accepted, resolver);
}

}  // namespace vova
