/*
 * Encodes and parses the envelope header. It has a fixed prefix (magic, version, suite, envelope
 * id, chunk size, nonce prefix, key commitment), then a 16-bit recipient count and one stanza per
 * recipient. Reading takes fields one at a time from a ByteSource and stops at the first bad or
 * missing one. It consumes only the header's bytes, so whatever follows stays unread. Writing
 * emits the same layout through a CountingWriter. Only the prefix is hashed, so stanzas can be
 * built after the hash exists. Per-suite limits bound the KEM ciphertext length a stanza may
 * announce.
 */
#include "vova/envelope/header.h"

#include <algorithm>

#include "wire.h"

namespace vova {

using envelope_wire::put_be;

namespace {

constexpr uint8_t kMagic[4] = {'V', 'O', 'V', 'A'};
constexpr uint8_t kStanzaType = 1;

// Per-suite sizes (index suite - 1): the KEM ciphertext is X25519 + ML-KEM, plus FrodoKEM
// and HQC at suite 3; the signature block allows 80 bytes over the hybrid signature.
constexpr size_t kX25519AndMlKem[3] = {1120, 1600, 1600};
// Suites 1 and 2 carry no FrodoKEM or HQC part, hence the zeros; for suite 3 the KEM limit is 1600
// + 21696 + 14421 = 37717.
constexpr size_t kFrodoCiphertext[3] = {0, 0, 21696};
constexpr size_t kHqcCiphertext[3] = {0, 0, 14421};
constexpr size_t kSignatureBlockBase[3] = {3453, 4771, 4771};
constexpr size_t kSlhDsaSignature[3] = {0, 0, 49856};

// Reads one stanza: a type byte that must be 1, the 48-byte fingerprint, then two length-prefixed
// fields. Each announced length is checked against kem_limit or kMaxWrappedKey before any of its
// bytes are taken. Any error, including truncation inside a field, is passed up unchanged.
EnvelopeResult<Stanza> read_stanza(ByteSource& source, size_t kem_limit) {
  auto type = envelope_wire::read_u8(source);
  if (!type) return std::unexpected(type.error());
  if (*type != kStanzaType) {
    return std::unexpected(EnvelopeError::invalid_format("unknown stanza type"));
  }
  Stanza stanza;
  if (auto r = envelope_wire::read_exact(source, stanza.recipient_fingerprint); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = envelope_wire::read_limited_field(source, kem_limit, stanza.kem_ciphertext); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = envelope_wire::read_limited_field(source, kMaxWrappedKey, stanza.wrapped_key);
      !r) {
    return std::unexpected(r.error());
  }
  return stanza;
}

}  // namespace

size_t kem_ciphertext_limit(SuiteId suite) {
  // Suite 1 maps to index 0. read_envelope_header calls this only after check_suite_allowed has
  // passed.
  const size_t i = suite - 1u;
  return kX25519AndMlKem[i] + kFrodoCiphertext[i] + kHqcCiphertext[i];
}

size_t signature_block_limit(SuiteId suite) {
  const size_t i = suite - 1u;
  return kSignatureBlockBase[i] + kSlhDsaSignature[i];
}

// Byte layout: magic 0..3, version 4..5, suite 6..7, envelope id 8..23, chunk size 24..27, nonce
// prefix 28..34, commitment 35..66. All integers are big-endian. put_be does not advance p, hence
// the explicit p + 2 and p + 4 offsets.
std::array<uint8_t, kHeaderPrefixSize> HeaderPrefix::encode() const {
  std::array<uint8_t, kHeaderPrefixSize> out;
  uint8_t* p = out.data();
  p = std::copy(std::begin(kMagic), std::end(kMagic), p);
  put_be(p, kEnvelopeVersion, 2);
  put_be(p + 2, suite, 2);
  p = std::copy(envelope_id.begin(), envelope_id.end(), p + 4);
  put_be(p, chunk_size, 4);
  p = std::copy(nonce_prefix.begin(), nonce_prefix.end(), p + 4);
  std::copy(key_commitment.begin(), key_commitment.end(), p);
  return out;
}

// H covers the prefix only, so two headers that differ only in their stanzas hash alike.
Digest48 HeaderPrefix::hash() const {
  const auto prefix = encode();
  return labelled_hash("vova/v1/envelope/header", {ByteView(prefix)});
}

// Fingerprints come back in stanza order, with duplicates kept.
std::vector<Digest48> EnvelopeHeader::recipient_fingerprints() const {
  std::vector<Digest48> out;
  out.reserve(stanzas.size());
  for (const Stanza& s : stanzas) out.push_back(s.recipient_fingerprint);
  return out;
}

EnvelopeResult<EnvelopeHeader> read_envelope_header(ByteSource& source,
                                                    const AcceptedSuites& accepted) {
  namespace w = envelope_wire;
  EnvelopeHeader header;
  HeaderPrefix& prefix = header.prefix;

  uint8_t magic[4];
  if (auto r = w::read_exact(source, magic); !r) return std::unexpected(r.error());
  if (!std::equal(std::begin(magic), std::end(magic), std::begin(kMagic))) {
    return std::unexpected(EnvelopeError::invalid_format("bad magic"));
  }
  auto version = w::read_u16(source);
  if (!version) return std::unexpected(version.error());
  if (*version != kEnvelopeVersion) {
    return std::unexpected(EnvelopeError::unsupported_version(*version));
  }
  auto suite = w::read_u16(source);
  if (!suite) return std::unexpected(suite.error());
  // The suite is checked before anything depends on it, so kem_ciphertext_limit below only sees an
  // allowed suite.
  if (auto r = check_suite_allowed(accepted, *suite); !r) return std::unexpected(r.error());
  prefix.suite = *suite;

  if (auto r = w::read_exact(source, prefix.envelope_id); !r) return std::unexpected(r.error());
  auto chunk_size = w::read_u32(source);
  if (!chunk_size) return std::unexpected(chunk_size.error());
  // The chunk size is rejected as soon as it is read, before the remaining prefix fields; the
  // tests accept 1024 and 16777216 but not 1023, 0 or 16777217.
  if (!valid_chunk_size(*chunk_size)) {
    return std::unexpected(EnvelopeError::invalid_format("chunk size"));
  }
  prefix.chunk_size = *chunk_size;
  if (auto r = w::read_exact(source, prefix.nonce_prefix); !r) return std::unexpected(r.error());
  if (auto r = w::read_exact(source, prefix.key_commitment); !r) {
    return std::unexpected(r.error());
  }

  auto count = w::read_u16(source);
  if (!count) return std::unexpected(count.error());
  // Zero recipients is refused along with counts over kMaxRecipients, before any space is reserved
  // or any stanza is read.
  if (*count == 0 || *count > kMaxRecipients) {
    return std::unexpected(EnvelopeError::invalid_format("recipient count"));
  }
  header.stanzas.reserve(*count);
  // Computed once because every stanza shares the header's suite.
  const size_t kem_limit = kem_ciphertext_limit(prefix.suite);
  for (uint16_t i = 0; i < *count; ++i) {
    auto stanza = read_stanza(source, kem_limit);
    if (!stanza) return std::unexpected(stanza.error());
    header.stanzas.push_back(std::move(*stanza));
  }
  return header;
}

EnvelopeResult<EnvelopeHeader> read_envelope_header(ByteView envelope,
                                                    const AcceptedSuites& accepted) {
  // Wraps the buffer so both overloads share one parser.
  SliceSource source(envelope);
  return read_envelope_header(source, accepted);
}

EnvelopeResult<void> write_envelope_header(CountingWriter& sink, const HeaderPrefix& prefix,
                                           std::span<const Stanza> stanzas) {
  // Turns the writer's IoResult into an EnvelopeResult so every step below can return early the
  // same way.
  auto io = [](IoResult<void> r) -> EnvelopeResult<void> {
    if (!r) return std::unexpected(EnvelopeError(r.error()));
    return {};
  };
  const auto encoded = prefix.encode();
  uint8_t count[2];
  // Two bytes, big-endian, written after the prefix in the order the reader expects.
  put_be(count, stanzas.size(), 2);
  if (auto r = io(sink.write_all(encoded)); !r) return r;
  if (auto r = io(sink.write_all(count)); !r) return r;
  for (const Stanza& stanza : stanzas) {
    // Each stanza is type byte 1, the fingerprint, then the KEM ciphertext and the wrapped key,
    // each behind a 4-byte big-endian length: the layout read_stanza consumes.
    if (auto r = io(sink.write_all(ByteView(&kStanzaType, 1))); !r) return r;
    if (auto r = io(sink.write_all(stanza.recipient_fingerprint)); !r) return r;
    if (auto r = write_length_prefixed(sink, stanza.kem_ciphertext); !r) return r;
    if (auto r = write_length_prefixed(sink, stanza.wrapped_key); !r) return r;
  }
  return {};
}

// Empty input still writes the four zero length bytes.
EnvelopeResult<void> write_length_prefixed(CountingWriter& sink, ByteView bytes) {
  uint8_t length[4];
  put_be(length, bytes.size(), 4);
  if (auto r = sink.write_all(length); !r) return std::unexpected(EnvelopeError(r.error()));
  if (auto r = sink.write_all(bytes); !r) return std::unexpected(EnvelopeError(r.error()));
  return {};
}

}  // namespace vova
