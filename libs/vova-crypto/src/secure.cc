#include "vova/crypto/secure.h"

#include <cstring>

namespace vova {

void secure_wipe(void* data, size_t n) {
  if (n == 0) return;
  std::memset(data, 0, n);
  // The barrier tells the compiler the zeroed memory may be read, so the memset stays.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

bool ct_equal(const uint8_t* a, const uint8_t* b, size_t n) {
  uint8_t diff = 0;
  for (size_t i = 0; i < n; ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
  // Keep the compiler from turning the accumulation into an early exit.
  __asm__ __volatile__("" : "+r"(diff));
  return diff == 0;
}

bool ct_equal(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() != b.size()) return false;
  return ct_equal(a.data(), b.data(), a.size());
}

}  // namespace vova
