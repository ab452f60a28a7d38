/*
 * Converts FrodoKEM matrices of 16-bit entries to and from bytes in either byte order, and moves
 * the 256-bit message into and out of the 8 x 8 block. unpack and load_le16 take their count from
 * out, so in must hold 2 * out.size() bytes.
 */
#include "pq/frodo_encoding.h"

namespace vova::pq::frodo {
namespace {

// These are the bits below each entry's message nibble: 16 - 4 = 12, which matches the rounding to
// multiples of 2^12 in decode_message.
constexpr unsigned kLowBits = 16 - kExtractedBits;
constexpr uint16_t kMessageMask = (1u << kExtractedBits) - 1;

}  // namespace

// Every caller passes out.size() == 2 * in.size(); the sizes are fixed by the parameters.
void pack(std::span<const uint16_t> in, std::span<uint8_t> out) {
  for (size_t i = 0; i < in.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(in[i] >> 8);
    out[2 * i + 1] = static_cast<uint8_t>(in[i]);
  }
}

void unpack(std::span<const uint8_t> in, std::span<uint16_t> out) {
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint16_t>(in[2 * i] << 8 | in[2 * i + 1]);
  }
}

void store_le16(std::span<const uint16_t> in, std::span<uint8_t> out) {
  for (size_t i = 0; i < in.size(); ++i) {
    out[2 * i] = static_cast<uint8_t>(in[i]);
    out[2 * i + 1] = static_cast<uint8_t>(in[i] >> 8);
  }
}

void load_le16(std::span<const uint8_t> in, std::span<uint16_t> out) {
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint16_t>(in[2 * i] | in[2 * i + 1] << 8);
  }
}

void add_encoded_message(std::span<const uint8_t, kMuSize> mu,
                         std::span<uint16_t, kSquareEntries> v) {
  static_assert(kSquareEntries * kExtractedBits == 8 * kMuSize);
  for (size_t e = 0; e < kSquareEntries; ++e) {
    // Entry e takes the low nibble of mu[e / 2] when e is even and the high nibble when e is odd.
    // For e = 3 and mu[1] = 0xA5 the bits are 0xA, added to the entry as 0xA000.
    const uint16_t bits = (mu[e / 2] >> (4 * (e % 2))) & kMessageMask;
    v[e] = static_cast<uint16_t>(v[e] + (bits << kLowBits));
  }
}

void decode_message(std::span<const uint16_t, kSquareEntries> m,
                    std::span<uint8_t, kMuSize> mu) {
  // Each byte is cleared first because it is built by OR-ing in two nibbles.
  for (size_t i = 0; i < kMuSize; ++i) mu[i] = 0;
  for (size_t e = 0; e < kSquareEntries; ++e) {
    // Adding 2^11 before the shift rounds to nearest: 0x2F00 + 0x0800 = 0x3700, which shifts to 3.
    // Likewise 0xF900 + 0x0800 = 0x10100 shifts to 0x10, and the mask turns that into 0.
    const uint16_t bits = ((m[e] + (1u << (kLowBits - 1))) >> kLowBits) & kMessageMask;
    mu[e / 2] |= static_cast<uint8_t>(bits << (4 * (e % 2)));
  }
}

}  // namespace vova::pq::frodo
