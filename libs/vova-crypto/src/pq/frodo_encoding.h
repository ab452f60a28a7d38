// Byte forms of FrodoKEM matrices and the message block.
//
// Public matrices (B, C1's B', C2's C) are packed as 16-bit big-endian entries; the secret
// S^T inside the secret key is stored little-endian. The 256-bit message is spread over the
// 8 x 8 block 4 bits per entry, least significant bits first, placed in the top 4 bits.
#pragma once

#include <cstdint>
#include <span>

#include "pq/frodo_params.h"

namespace vova::pq::frodo {

void pack(std::span<const uint16_t> in, std::span<uint8_t> out);
void unpack(std::span<const uint8_t> in, std::span<uint16_t> out);

void store_le16(std::span<const uint16_t> in, std::span<uint8_t> out);
void load_le16(std::span<const uint8_t> in, std::span<uint16_t> out);

// v += Encode(mu).
void add_encoded_message(std::span<const uint8_t, kMuSize> mu,
                         std::span<uint16_t, kSquareEntries> v);

// mu = Decode(m): each entry rounded to its nearest multiple of 2^12. Constant time.
void decode_message(std::span<const uint16_t, kSquareEntries> m,
                    std::span<uint8_t, kMuSize> mu);

}  // namespace vova::pq::frodo
