/*
 * Readdresses an envelope to a new list of recipients without decrypting its body. `readdress`
 * reads the header, unwraps the content key with the caller's own key and builds a stanza per new
 * recipient. The prefix is reused unchanged, so every block that was sealed against the old header
 * still opens. Both entry points call `readdress` before writing anything, then write the new
 * header and copy the rest of the input byte for byte. The rest is never examined, so a damaged
 * body shows up only when the result is opened.
 */
#include "vova/envelope/rewrap.h"

#include "key_schedule.h"
#include "vova/envelope/header.h"

namespace vova {
namespace {

// The rest of a file is copied in pieces of this size, so memory does not grow with it.
constexpr size_t kCopyPiece = 8 * 1024;

// Reads the header from `source`, checks the new recipients and builds their stanzas with
// the same content key. Nothing is written.
EnvelopeResult<std::pair<HeaderPrefix, std::vector<Stanza>>> readdress(
    ByteSource& source, const HybridKemSecretKey& own_key, const AcceptedSuites& accepted,
    std::span<const HybridKemPublicKey> new_recipients) {
  // The count is checked before the header is read, so an unreadable envelope with an empty or
  // oversized list still reports "recipient count" rather than a header error.
  if (new_recipients.empty() || new_recipients.size() > kMaxRecipients) {
    return std::unexpected(EnvelopeError::invalid_format("recipient count"));
  }
  auto header = read_envelope_header(source, accepted);
  if (!header) return std::unexpected(header.error());
  // Suites are compared before any unwrapping, so a mixed list is refused even when `own_key` is
  // not a recipient at all.
  for (const HybridKemPublicKey& recipient : new_recipients) {
    if (recipient.suite() != header->prefix.suite) {
      return std::unexpected(EnvelopeError::invalid_format("recipient suite mismatch"));
    }
  }
  // A key that holds no stanza fails here, for example with `not_recipient`.
  auto content_key = unwrap_cek(*header, own_key);
  if (!content_key) return std::unexpected(content_key.error());
  // The stanzas are bound to the unchanged prefix's hash, the same hash the seal used as
  // associated data for every block, so the copied body stays valid.
  auto stanzas = build_stanzas(header->prefix.hash(), new_recipients, *content_key);
  if (!stanzas) return std::unexpected(stanzas.error());
  return std::pair(header->prefix, std::move(*stanzas));
}

}  // namespace

EnvelopeResult<uint64_t> rewrap_envelope(ByteView envelope, Bytes& out,
                                         const HybridKemSecretKey& own_key,
                                         const AcceptedSuites& accepted,
                                         std::span<const HybridKemPublicKey> new_recipients) {
  // Reading through a slice leaves `source.rest()` as exactly the bytes after the old header,
  // which are copied unchanged below.
  SliceSource source(envelope);
  auto readdressed = readdress(source, own_key, accepted, new_recipients);
  if (!readdressed) return std::unexpected(readdressed.error());
  VectorSink sink(out);
  // The count starts at zero here, so the result is the number of bytes appended, not the vector's
  // final size. A vector that held 3 bytes ends at count + 3.
  CountingWriter writer(sink);
  // Appending to a vector cannot fail, so `out` only changes once everything has passed.
  (void)write_envelope_header(writer, readdressed->first, readdressed->second);
  (void)writer.write_all(source.rest());
  // Header plus copied body; with the same number of recipients this equals the input's length.
  return writer.count();
}

EnvelopeResult<uint64_t> rewrap_envelope(FileReader source, ByteSink& sink,
                                         const HybridKemSecretKey& own_key,
                                         const AcceptedSuites& accepted,
                                         std::span<const HybridKemPublicKey> new_recipients) {
  // On failure nothing has been written to `sink`, because `readdress` only reads.
  auto readdressed = readdress(source, own_key, accepted, new_recipients);
  if (!readdressed) return std::unexpected(readdressed.error());
  CountingWriter writer(sink);
  if (auto r = write_envelope_header(writer, readdressed->first, readdressed->second); !r) {
    return std::unexpected(r.error());
  }
  // One reusable buffer of `kCopyPiece` bytes, so memory use stays fixed however long the body is.
  Bytes piece(kCopyPiece);
  for (;;) {
    auto n = source.read(piece);
    if (!n) {
      // An interrupted read is retried; any other read error ends the rewrap with that error.
      if (n.error().interrupted) continue;
      return std::unexpected(EnvelopeError(n.error()));
    }
    // A zero-length read marks the end of the source.
    if (*n == 0) break;
    if (auto r = writer.write_all(ByteView(piece).first(*n)); !r) {
      return std::unexpected(EnvelopeError(r.error()));
    }
  }
  // The header and body may still sit in the writer until this flush; a flush failure is returned
  // as an error rather than a byte count.
  if (auto r = writer.flush(); !r) return std::unexpected(EnvelopeError(r.error()));
  return writer.count();
}

}  // namespace vova
