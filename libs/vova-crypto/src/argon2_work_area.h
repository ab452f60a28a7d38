// Working memory for Argon2id that this process owns: mapped once, advised to use huge
// pages, locked when the limits allow, faulted in before the derivation starts, and wiped
// after every use. Mapping and faulting fresh memory costs more than the hashing itself.
#pragma once

#include <cstddef>
#include <span>

#include "argon2_block.h"

namespace vova::detail {

class Argon2WorkArea {
 public:
  Argon2WorkArea() = default;
  Argon2WorkArea(const Argon2WorkArea&) = delete;
  Argon2WorkArea& operator=(const Argon2WorkArea&) = delete;
  ~Argon2WorkArea() { release(); }

  // Makes room for `count` blocks, every page present. Keeps the current mapping when it is
  // large enough. False when the memory cannot be had.
  bool reserve(size_t count);

  // The first `count` blocks; `count` is at most what reserve was given.
  std::span<Argon2Block> blocks(size_t count) { return {base_, count}; }

  // Zeroes every block that was handed out, keeping the pages.
  void wipe();

  void release();

  size_t capacity() const { return capacity_; }
  bool locked() const { return locked_; }

 private:
  Argon2Block* base_ = nullptr;
  size_t capacity_ = 0;  // blocks
  size_t mapped_bytes_ = 0;
  bool locked_ = false;
};

// The process's area, for one derivation at a time.
Argon2WorkArea& argon2_process_work_area();

}  // namespace vova::detail
