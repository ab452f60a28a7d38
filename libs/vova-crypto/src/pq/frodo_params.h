// Dimensions and byte sizes of FrodoKEM-1344-SHAKE shared by its internal parts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vova::pq::frodo {

inline constexpr size_t kN = 1344;     // rows and columns of A
inline constexpr size_t kNbar = 8;     // columns of S and E, rows of S', E', E''
inline constexpr size_t kExtractedBits = 4;  // message bits per entry of the 8 x 8 block

inline constexpr size_t kSeedASize = 16;
inline constexpr size_t kSSize = 32;
inline constexpr size_t kSeedSESize = 64;
inline constexpr size_t kZSize = 16;
inline constexpr size_t kMuSize = 32;
inline constexpr size_t kSaltSize = 64;
inline constexpr size_t kKSize = 32;
inline constexpr size_t kPkHashSize = 32;

// Entries of the n x nbar (or nbar x n) and nbar x nbar matrices.
inline constexpr size_t kWideEntries = kN * kNbar;
inline constexpr size_t kSquareEntries = kNbar * kNbar;

// Entries are 16 bits (q = 2^16), packed two bytes each.
inline constexpr size_t kPackedWideSize = 2 * kWideEntries;      // B, B', S^T
inline constexpr size_t kPackedSquareSize = 2 * kSquareEntries;  // C

// Offsets inside the secret key and the ciphertext.
inline constexpr size_t kSkPkOffset = kSSize;
inline constexpr size_t kSkSecretOffset = kSkPkOffset + kSeedASize + kPackedWideSize;
inline constexpr size_t kSkPkHashOffset = kSkSecretOffset + kPackedWideSize;
inline constexpr size_t kCtC2Offset = kPackedWideSize;
inline constexpr size_t kCtSaltOffset = kCtC2Offset + kPackedSquareSize;

// Domain bytes that separate the noise streams of key generation and encapsulation.
inline constexpr uint8_t kKeygenNoiseDomain = 0x5f;
inline constexpr uint8_t kEncapsNoiseDomain = 0x96;

}  // namespace vova::pq::frodo
