// Reading the fixed and length-prefixed fields of an envelope from any source.
#pragma once

#include <cstdint>

#include "vova/crypto/bytes.h"
#include "vova/envelope/byte_io.h"
#include "vova/envelope/error.h"

namespace vova::envelope_wire {

// Fills `out` completely: Truncated when the source ends first, Io when it fails.
EnvelopeResult<void> read_exact(ByteSource& source, MutableByteView out);

EnvelopeResult<uint8_t> read_u8(ByteSource& source);
EnvelopeResult<uint16_t> read_u16(ByteSource& source);
EnvelopeResult<uint32_t> read_u32(ByteSource& source);

// A u32 length, refused with "field exceeds limit" above `limit` before anything is
// allocated, then exactly that many bytes into `out` (resized; earlier capacity is reused).
EnvelopeResult<void> read_limited_field(ByteSource& source, size_t limit, Bytes& out);

inline void put_be(uint8_t* out, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

}  // namespace vova::envelope_wire
