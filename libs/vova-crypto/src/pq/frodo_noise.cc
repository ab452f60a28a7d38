#include "pq/frodo_noise.h"

#include <bit>

namespace vova::pq::frodo {
namespace {

// P(|e| <= i) for the rounded Gaussian of sigma 1.4, scaled to 15 bits.
constexpr uint16_t kCdfTable[] = {9142, 23462, 30338, 32361, 32725, 32765, 32767};

// Counts the table entries below the 15-bit magnitude part and applies the sign bit, with
// arithmetic only: the comparison borrows into bit 15, and the sign selects by mask.
inline uint16_t sample(uint16_t r) {
  const uint16_t t = r >> 1;
  uint16_t e = 0;
  for (uint16_t bound : kCdfTable) e += static_cast<uint16_t>(bound - t) >> 15;
  const uint16_t sign = static_cast<uint16_t>(-(r & 1));
  return static_cast<uint16_t>((e ^ sign) - sign);
}

}  // namespace

void start_noise(Shake256& xof, uint8_t domain, ByteView seed_se) {
  xof.absorb(ByteView(&domain, 1));
  xof.absorb(seed_se);
}

void draw_noise(Shake256& xof, std::span<uint16_t> out) {
  xof.squeeze(MutableByteView(reinterpret_cast<uint8_t*>(out.data()), out.size_bytes()));
  for (uint16_t& w : out) {
    if constexpr (std::endian::native == std::endian::big) w = std::byteswap(w);
    w = sample(w);
  }
}

}  // namespace vova::pq::frodo
