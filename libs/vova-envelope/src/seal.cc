/*
 * Seals a plaintext stream into an envelope and computes envelope lengths ahead of sealing.
 * `seal_envelope` checks the parameters, draws a content key, an envelope id and a nonce prefix,
 * and writes a header with one stanza per recipient. The metadata block, the data chunks and the
 * signature block are then sealed with GCM under a payload key derived from the content key and
 * the prefix hash. That hash is the associated data of every block, and each block kind uses its
 * own nonce domain. A transcript of the prefix, the metadata ciphertext and each chunk's kind byte
 * and ciphertext is signed, and the signature is sealed as the last block.
 * `sealed_envelope_length` and `longest_envelope_length` rebuild the same layout arithmetically.
 */
#include "vova/envelope/seal.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "chunk_buffer.h"
#include "chunk_transcript.h"
#include "gcm.h"
#include "key_schedule.h"
#include "transcript.h"
#include "vova/crypto/canon.h"
#include "vova/crypto/random.h"

namespace vova {

namespace labels = envelope_labels;

namespace {

// Everything that can be refused before anything is drawn, read or written. Returns the
// encoded metadata.
EnvelopeResult<Bytes> check_params(const SealParams& params) {
  // The order of the checks decides which error is reported when several apply: count, chunk size,
  // suite range, signer suite, recipient suites, then metadata size.
  if (params.recipients.empty() || params.recipients.size() > kMaxRecipients) {
    return std::unexpected(EnvelopeError::invalid_format("recipient count"));
  }
  if (!valid_chunk_size(params.chunk_size)) {
    return std::unexpected(EnvelopeError::invalid_format("chunk size"));
  }
  if (params.suite < kSuiteBase || params.suite > kSuiteUltra) {
    // This error is a `CryptoError`, not an `EnvelopeError` format error like the other refusals.
    return std::unexpected(CryptoError::unsupported_suite(params.suite));
  }
  if (params.signer.suite() != params.suite) {
    return std::unexpected(EnvelopeError::invalid_format("signer suite mismatch"));
  }
  for (const HybridKemPublicKey& recipient : params.recipients) {
    if (recipient.suite() != params.suite) {
      return std::unexpected(EnvelopeError::invalid_format("recipient suite mismatch"));
    }
  }
  // No device could open a metadata block over its limit, so such an envelope is refused
  // here with the text the opener would give.
  auto encoded = params.metadata.encode();
  // A metadata value that fails to encode at all is reported with the same "field exceeds limit"
  // text.
  if (!encoded || encoded->size() > kMaxMetadataEncoding) {
    return std::unexpected(EnvelopeError::invalid_format("field exceeds limit"));
  }
  return std::move(*encoded);
}

// Lifts an I/O result into an envelope result, keeping the `IoError` inside.
EnvelopeResult<void> io(IoResult<void> r) {
  if (!r) return std::unexpected(EnvelopeError(r.error()));
  return {};
}

// A source writes only the bytes it reports, so those are all the buffer has to wipe; after
// a failed read nobody knows how far it wrote, so the whole buffer counts as filled.
EnvelopeResult<void> fill(ByteSource& source, ChunkBuffer& buffer) {
  // `read_full` may return fewer bytes than the space holds; a short count means the source has
  // ended.
  auto n = read_full(source, buffer.space());
  if (!n) {
    // After a failed read, the whole buffer is marked as filled so that the wipe covers every byte
    // the source might have written.
    buffer.set_filled(buffer.space().size());
    return std::unexpected(EnvelopeError(n.error()));
  }
  buffer.set_filled(*n);
  return {};
}

// Seals one block and writes it length-prefixed; `ciphertext` is reused between blocks.
EnvelopeResult<void> write_block(GcmSealer& gcm, const GcmNonce& nonce, const Digest48& aad,
                                 ByteView plaintext, Bytes& ciphertext, CountingWriter& out) {
  // The ciphertext is the plaintext plus one GCM tag; resizing reuses the vector's storage from
  // earlier blocks.
  ciphertext.resize(plaintext.size() + kGcmTagSize);
  gcm.seal(nonce, aad, plaintext, ciphertext.data());
  // The block is written with a 4-byte length prefix, as the length formulas below assume.
  return write_length_prefixed(out, ciphertext);
}

// The chunks: two buffers, the next one read ahead so that the final chunk is known without
// knowing the plaintext's length. Returns the plaintext length.
EnvelopeResult<uint64_t> write_chunks(const HeaderPrefix& prefix, const Digest48& header_hash,
                                      GcmSealer& gcm, ByteSource& source, CountingWriter& out,
                                      ChunkTranscript& transcript, const SealProgress& progress) {
  const size_t chunk_size = prefix.chunk_size;
  ChunkBuffer current(chunk_size);
  ChunkBuffer next(chunk_size);

  if (auto r = fill(source, current); !r) return std::unexpected(r.error());
  uint64_t total = 0;
  for (uint32_t counter = 0;; ++counter) {
    // A short chunk can only come from a source that has ended, so it is final without any further
    // read.
    bool final = current.filled().size() < chunk_size;
    if (!final) {
      // A full chunk is final only when the read-ahead comes back empty. With 2 × chunk_size
      // bytes, chunk 0 is "more" and chunk 1 is "final", with no empty third chunk.
      if (auto r = fill(source, next); !r) return std::unexpected(r.error());
      final = next.filled().empty();
    }
    const uint8_t kind = final ? labels::kChunkFinal : labels::kChunkMore;
    const auto nonce = chunk_nonce(
        prefix, counter, final ? BlockDomain::kFinalChunk : BlockDomain::kChunk);
    // The ciphertext vector comes from the transcript and goes back to it below, so chunk buffers
    // are recycled between iterations.
    Bytes ciphertext = transcript.take_buffer();
    // The kind byte is written in the clear, ahead of its block, and is also fed to the
    // transcript.
    if (auto r = io(out.write_all(ByteView(&kind, 1))); !r) return std::unexpected(r.error());
    if (auto r = write_block(gcm, nonce, header_hash, current.filled(), ciphertext, out);
        !r) {
      return std::unexpected(r.error());
    }
    transcript.add_chunk(kind, std::move(ciphertext));
    total += current.filled().size();
    // The progress callback sees cumulative plaintext bytes, once per chunk, including a single 0
    // for an empty plaintext.
    if (progress) progress(total);
    if (final) return total;
    // This runs after the final check, so the last permitted counter may still carry the final
    // chunk; only a further chunk is refused.
    if (counter >= labels::kLastChunkCounter) {
      return std::unexpected(EnvelopeError::invalid_format("too many chunks"));
    }
    // `next` already holds the following chunk's data, so it becomes `current` without another
    // read.
    std::swap(current, next);
  }
}

EnvelopeResult<Bytes> signature_plaintext(const HybridSigningKey& signer, const Digest48& digest) {
  auto signature = hybrid_sign(signer, as_bytes(labels::kSignatureContext), digest);
  if (!signature) return std::unexpected(signature.error());
  CanonWriter plaintext;
  // The signed block is the signer's 48-byte fingerprint followed by the length-prefixed
  // signature.
  plaintext.put_raw(signer.verifying_key().fingerprint()).put_bytes(*signature);
  auto bytes = plaintext.into_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  return std::move(*bytes);
}

}  // namespace

EnvelopeResult<SealOutcome> seal_envelope(const SealParams& params, ByteSource& source,
                                          ByteSink& sink, const SealProgress& progress) {
  auto metadata = check_params(params);
  if (!metadata) return std::unexpected(metadata.error());

  // The draw order is content key, envelope id, then nonce prefix, before any KEM draws.
  auto content_key = random_array<32>();
  if (!content_key) return std::unexpected(content_key.error());
  HeaderPrefix prefix;
  prefix.suite = params.suite;
  prefix.chunk_size = params.chunk_size;
  if (auto r = fill_random(prefix.envelope_id); !r) return std::unexpected(r.error());
  if (auto r = fill_random(prefix.nonce_prefix); !r) return std::unexpected(r.error());
  // The commitment is computed from the content key and the prefix fields set so far; the prefix
  // is complete only after this, so its hash is taken below.
  auto commitment = key_commitment(*content_key, prefix);
  if (!commitment) return std::unexpected(commitment.error());
  prefix.key_commitment = *commitment;
  const Digest48 header_hash = prefix.hash();

  // The stanzas are built before anything is written, so a failure here leaves the sink untouched.
  auto stanzas = build_stanzas(header_hash, params.recipients, *content_key);
  if (!stanzas) return std::unexpected(stanzas.error());
  CountingWriter out(sink);
  if (auto r = write_envelope_header(out, prefix, *stanzas); !r) return std::unexpected(r.error());

  auto payload = payload_key(*content_key, header_hash);
  if (!payload) return std::unexpected(payload.error());
  GcmSealer gcm(payload->span());
  // The transcript starts with the prefix only; the recipient count and the stanzas are left out,
  // so readdressing keeps the signature valid.
  LabelledHasher transcript(labels::kTranscript);
  transcript.add_part(prefix.encode());

  Bytes ciphertext;
  // The metadata and signature blocks both use counter 0, told apart by their nonce domains.
  if (auto r = write_block(gcm, chunk_nonce(prefix, 0, BlockDomain::kMetadata), header_hash,
                           *metadata, ciphertext, out);
      !r) {
    return std::unexpected(r.error());
  }
  // `ciphertext` still holds the sealed metadata, which is exactly what the transcript needs.
  transcript.add_part(ciphertext);

  ChunkTranscript chunk_transcript(transcript);
  // On a source or sink error, the header and part of the body may already be in the sink.
  auto plaintext_len =
      write_chunks(prefix, header_hash, gcm, source, out, chunk_transcript, progress);
  if (!plaintext_len) return std::unexpected(plaintext_len.error());

  // The digest covers the prefix, the metadata ciphertext and every chunk in order.
  auto signature_block = signature_plaintext(params.signer, chunk_transcript.finish());
  if (!signature_block) return std::unexpected(signature_block.error());
  if (auto r = write_block(gcm, chunk_nonce(prefix, 0, BlockDomain::kSignature), header_hash,
                           *signature_block, ciphertext, out);
      !r) {
    return std::unexpected(r.error());
  }
  if (auto r = io(out.flush()); !r) return std::unexpected(r.error());
  // The outcome gives the id, the plaintext length and the total number of bytes written.
  return SealOutcome{prefix.envelope_id, *plaintext_len, out.count()};
}

namespace {

// The envelope's length from its parts; `chunks` data chunks hold the plaintext.
uint64_t envelope_length_of_parts(SuiteId suite, uint64_t recipients, uint64_t metadata_size,
                                  uint64_t chunks, uint64_t plaintext_len) {
  constexpr uint64_t kLengthPrefix = 4;
  // Per stanza: a byte, the fingerprint, and the KEM ciphertext and wrapped key, each with a
  // length prefix.
  const uint64_t stanza = 1 + sizeof(Digest48) + kLengthPrefix + hybrid_kem_ciphertext_size(suite) +
                          kLengthPrefix + kWrappedKeySize;
  const uint64_t header = kHeaderPrefixSize + 2 + recipients * stanza;
  const uint64_t metadata_block = kLengthPrefix + metadata_size + kTagSize;
  // Each data chunk costs a kind byte, a length prefix and a tag on top of its plaintext.
  const uint64_t chunk_overhead = 1 + kLengthPrefix + kTagSize;
  // The signature block holds the signer's fingerprint and the length-prefixed signature.
  const uint64_t signature_block = kLengthPrefix + sizeof(Digest48) + kLengthPrefix +
                                   hybrid_signature_size(suite) + kTagSize;
  return header + metadata_block + chunks * chunk_overhead + plaintext_len + signature_block;
}

// With 1024-byte chunks: 0 gives 1, 1024 gives 1, 1025 gives 2 and 2048 gives 2, matching
// `write_chunks`, which adds no trailing empty chunk.
uint64_t data_chunk_count(uint64_t plaintext_len, uint32_t chunk_size) {
  // Every data chunk is full except the final one, which may be empty only when it is the
  // sole chunk (an empty plaintext).
  return plaintext_len == 0 ? 1 : (plaintext_len - 1) / chunk_size + 1;
}

}  // namespace

EnvelopeResult<uint64_t> sealed_envelope_length(const SealParams& params, uint64_t plaintext_len) {
  auto metadata = check_params(params);
  if (!metadata) return std::unexpected(metadata.error());
  const uint64_t chunks = data_chunk_count(plaintext_len, params.chunk_size);
  // `chunks` is at least 1, so `chunks - 1` is the counter of the final chunk and cannot wrap.
  if (chunks - 1 > labels::kLastChunkCounter) {
    return std::unexpected(EnvelopeError::invalid_format("too many chunks"));
  }
  return envelope_length_of_parts(params.suite, params.recipients.size(), metadata->size(), chunks,
                                  plaintext_len);
}

// An upper bound over every suite, using the smallest chunk size (which gives the most chunks) and
// the largest metadata.
uint64_t longest_envelope_length(uint64_t plaintext_len, size_t recipients) {
  // Plaintext sizes near 2^64 cannot be sealed; the bound saturates instead of wrapping.
  constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();
  // This keeps the sum below from overflowing; any such length is refused by sealing anyway.
  if (plaintext_len > kNoLimit / 2) return kNoLimit;
  uint64_t longest = 0;
  for (SuiteId suite = kSuiteBase; suite <= kSuiteUltra; ++suite) {
    const uint64_t chunks = data_chunk_count(plaintext_len, kMinChunkSize);
    longest = std::max(longest, envelope_length_of_parts(suite, recipients, kMaxMetadataEncoding,
                                                         chunks, plaintext_len));
  }
  return longest;
}

EnvelopeResult<Bytes> seal_envelope(const SealParams& params, ByteView plaintext) {
  Bytes envelope;
  // The reservation only limits regrowth; the vector still grows as needed.
  envelope.reserve(plaintext.size() + 4096);
  SliceSource source(plaintext);
  VectorSink sink(envelope);
  if (auto r = seal_envelope(params, source, sink); !r) return std::unexpected(r.error());
  return envelope;
}

EnvelopeResult<SealOutcome> seal_envelope(const SealParams& params, FileReader source,
                                          FileWriter& sink, const SealProgress& progress) {
  // These overloads forward to the stream form; here the reader is passed on as a `ByteSource`.
  return seal_envelope(params, static_cast<ByteSource&>(source), sink, progress);
}

EnvelopeResult<SealOutcome> seal_envelope(const SealParams& params, ChannelReader source,
                                          FileWriter& sink) {
  return seal_envelope(params, static_cast<ByteSource&>(source), sink);
}

}  // namespace vova
