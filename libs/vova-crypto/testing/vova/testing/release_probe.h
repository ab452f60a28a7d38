// A probe for copies of secrets left in released memory: while a ReleaseProbe watches,
// every heap block given back through operator delete is searched for a marker that only
// the test's secrets carry; finding it means a copy was released without being wiped.
// It replaces the global operator new and delete, so exactly one file of each test
// program includes this header.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>

#include "vova/testing/release_watch.h"

// Blocks are handed out cleared: malloc reuses released memory as it is, so a block could
// otherwise carry a marker left by a copy released before the probe started watching.
// Every unaligned form is replaced, so that no block is taken from another allocator (a
// sanitizer's) and given back here.
namespace vova::testing {
inline void* cleared_block(size_t n) noexcept {
  void* p = std::malloc(n == 0 ? 1 : n);
  return p == nullptr ? nullptr : std::memset(p, 0, malloc_usable_size(p));
}
}  // namespace vova::testing

void* operator new(size_t n) {
  if (void* p = vova::testing::cleared_block(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  if (void* p = vova::testing::cleared_block(n)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return vova::testing::cleared_block(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return vova::testing::cleared_block(n); }
void operator delete(void* p) noexcept { vova::testing::release_watched(p); }
void operator delete(void* p, size_t) noexcept { vova::testing::release_watched(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { vova::testing::release_watched(p); }
void operator delete[](void* p) noexcept { vova::testing::release_watched(p); }
void operator delete[](void* p, size_t) noexcept { vova::testing::release_watched(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { vova::testing::release_watched(p); }
