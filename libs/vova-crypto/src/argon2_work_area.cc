#include "argon2_work_area.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "vova/crypto/secure.h"

namespace vova::detail {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// Has the kernel supply (and zero) every page now rather than inside the hashing loop.
// False when the memory is not there: a refusal, not the out-of-memory killer.
bool fault_in(void* base, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  if (madvise(base, bytes, MADV_POPULATE_WRITE) == 0) return true;
  if (errno != EINVAL) return false;
#endif
  // Kernels before 5.14: one write a page.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto* p = static_cast<volatile uint8_t*>(base);
  for (size_t at = 0; at < bytes; at += page) p[at] = 0;
  return true;
}

}  // namespace

bool Argon2WorkArea::reserve(size_t count) {
  if (count <= capacity_) return true;
  release();
  if (count > SIZE_MAX / sizeof(Argon2Block) - kHugePage) return false;
  const size_t bytes = (count * sizeof(Argon2Block) + kHugePage - 1) / kHugePage * kHugePage;
  // Map one huge page more and trim, so the area starts on a huge-page boundary and the
  // kernel can back all of it with huge pages.
  void* raw = mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return false;
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const size_t tail = start + bytes + kHugePage - (aligned + bytes);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  void* base = reinterpret_cast<void*>(aligned);

#ifdef MADV_HUGEPAGE
  madvise(base, bytes, MADV_HUGEPAGE);
#endif
  // Keeps the passphrase-derived blocks out of swap; a low RLIMIT_MEMLOCK refuses and the
  // area works unlocked.
  locked_ = mlock(base, bytes) == 0;
#ifdef MADV_DONTDUMP
  madvise(base, bytes, MADV_DONTDUMP);
#endif
  if (!fault_in(base, bytes)) {
    // Nothing was written yet: no wipe, which would touch the pages that are missing.
    if (locked_) munlock(base, bytes);
    munmap(base, bytes);
    locked_ = false;
    return false;
  }
  base_ = static_cast<Argon2Block*>(base);
  capacity_ = bytes / sizeof(Argon2Block);
  mapped_bytes_ = bytes;
  return true;
}

void Argon2WorkArea::wipe() {
  if (base_ != nullptr) secure_wipe(base_, capacity_ * sizeof(Argon2Block));
}

void Argon2WorkArea::release() {
  if (base_ == nullptr) return;
  wipe();
  if (locked_) munlock(base_, mapped_bytes_);
  munmap(base_, mapped_bytes_);
  base_ = nullptr;
  capacity_ = 0;
  mapped_bytes_ = 0;
  locked_ = false;
}

Argon2WorkArea& argon2_process_work_area() {
  static Argon2WorkArea area;
  return area;
}

}  // namespace vova::detail
