// A buffer for one plaintext chunk while sealing. File chunks are 1 MiB, but most files
// are far smaller: a zero-filled buffer would fault in every page of it (and wiping it on
// release would do so again), a fixed cost that dwarfs sealing a small file. This one
// leaves its memory untouched until data is read into it and wipes, on release, exactly
// the bytes that were ever filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "vova/crypto/bytes.h"

namespace vova {

class ChunkBuffer {
 public:
  explicit ChunkBuffer(size_t capacity);
  ChunkBuffer(const ChunkBuffer&) = delete;
  ChunkBuffer& operator=(const ChunkBuffer&) = delete;
  ChunkBuffer(ChunkBuffer&&) noexcept = default;
  ChunkBuffer& operator=(ChunkBuffer&&) noexcept = default;
  ~ChunkBuffer();

  // The whole capacity, for a source to read into; its contents are unspecified.
  MutableByteView space() { return {bytes_.get(), capacity_}; }
  // Records that the first `n` bytes (at most the capacity) now hold data.
  void set_filled(size_t n);
  ByteView filled() const { return {bytes_.get(), filled_}; }

 private:
  size_t capacity_;
  size_t filled_ = 0;
  size_t high_water_ = 0;  // every byte below it held data at some point
  std::unique_ptr<uint8_t[]> bytes_;
};

}  // namespace vova
