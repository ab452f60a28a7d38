#include "chunk_buffer.h"

#include <algorithm>

#include "vova/crypto/secure.h"

namespace vova {

// new[] without an initialiser leaves the bytes as they are: fresh pages stay unmapped
// until written.
ChunkBuffer::ChunkBuffer(size_t capacity)
    : capacity_(capacity), bytes_(new uint8_t[capacity]) {}

ChunkBuffer::~ChunkBuffer() {
  if (bytes_) secure_wipe(bytes_.get(), high_water_);
}

void ChunkBuffer::set_filled(size_t n) {
  filled_ = std::min(n, capacity_);
  high_water_ = std::max(high_water_, filled_);
}

}  // namespace vova
