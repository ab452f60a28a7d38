// 64-bit little-endian loads and stores, the byte order of Keccak lanes, from unaligned
// memory on any host.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vova {

inline uint64_t load_le64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline void store_le64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

}  // namespace vova
