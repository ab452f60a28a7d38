// Splitting a byte string into b-bit digits, most significant bit first: the WOTS+
// digits (b = 4) and the FORS indices (b = 9) both come from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vova::pq::slh {

// Reads exactly ceil(count * bits / 8) bytes of `in`; bits is at most 24.
inline void base_2b(const uint8_t* in, unsigned bits, uint32_t* out, size_t count) {
  uint32_t total = 0;
  unsigned available = 0;
  for (size_t i = 0; i < count; ++i) {
    while (available < bits) {
      total = (total << 8) | *in++;
      available += 8;
    }
    available -= bits;
    out[i] = (total >> available) & ((1u << bits) - 1);
  }
}

}  // namespace vova::pq::slh
