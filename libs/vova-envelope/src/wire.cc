/*
 * Reads big-endian integers and length-prefixed fields from a ByteSource, turning a source that
 * ends early into a truncated error.
 */
#include "wire.h"

namespace vova::envelope_wire {
namespace {

template <typename T>
EnvelopeResult<T> read_be(ByteSource& source) {
  uint8_t bytes[sizeof(T)];
  if (auto r = read_exact(source, bytes); !r) return std::unexpected(r.error());
  T v = 0;
  // Each byte is shifted in from the right: the bytes 0x01 0x02 give 0x0102, which is 258.
  for (uint8_t b : bytes) v = static_cast<T>(v << 8 | b);
  return v;
}

}  // namespace

EnvelopeResult<void> read_exact(ByteSource& source, MutableByteView out) {
  auto n = read_full(source, out);
  if (!n) return std::unexpected(EnvelopeError(n.error()));
  // A count short of the requested size means the source ended first.
  if (*n != out.size()) return std::unexpected(EnvelopeError::truncated());
  return {};
}

EnvelopeResult<uint8_t> read_u8(ByteSource& source) { return read_be<uint8_t>(source); }
EnvelopeResult<uint16_t> read_u16(ByteSource& source) { return read_be<uint16_t>(source); }
EnvelopeResult<uint32_t> read_u32(ByteSource& source) { return read_be<uint32_t>(source); }

EnvelopeResult<void> read_limited_field(ByteSource& source, size_t limit, Bytes& out) {
  auto length = read_u32(source);
  if (!length) return std::unexpected(length.error());
  // The limit is checked before resize, so a length above it never allocates.
  if (*length > limit) return std::unexpected(EnvelopeError::invalid_format("field exceeds limit"));
  out.resize(*length);
  return read_exact(source, out);
}

}  // namespace vova::envelope_wire
