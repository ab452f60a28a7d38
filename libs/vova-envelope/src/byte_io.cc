/*
 * Loops that sit over any ByteSource or sink: read_full keeps reading until the view is full or
 * the source ends, SliceSource serves a byte view from memory, and CountingWriter::write_all
 * pushes every byte through its inner sink while counting what it accepted.
 */
#include "vova/envelope/byte_io.h"

#include <algorithm>

namespace vova {

// The result is short only at end of data; interrupted reads are retried.
IoResult<size_t> read_full(ByteSource& source, MutableByteView out) {
  size_t filled = 0;
  while (filled < out.size()) {
    auto n = source.read(out.subspan(filled));
    if (!n) {
      if (n.error().interrupted) continue;
      return std::unexpected(n.error());
    }
    if (*n == 0) break;
    filled += *n;
  }
  return filled;
}

IoResult<size_t> SliceSource::read(MutableByteView out) {
  // position_ only ever grows by at most what remains, so this never wraps; at the end every read
  // returns 0.
  const size_t n = std::min(out.size(), bytes_.size() - position_);
  std::copy_n(bytes_.begin() + position_, n, out.begin());
  position_ += n;
  return n;
}

IoResult<void> CountingWriter::write_all(ByteView bytes) {
  while (!bytes.empty()) {
    auto n = inner_.write(bytes);
    if (!n) {
      if (n.error().interrupted) continue;
      return std::unexpected(n.error());
    }
    // A sink taking 0 bytes would loop here forever, so it fails instead.
    if (*n == 0) return std::unexpected(IoError{"failed to write whole buffer"});
    count_ += *n;
    bytes = bytes.subspan(*n);
  }
  return {};
}

}  // namespace vova
