// Parameters of HQC-5 shared by the internal parts: ring length, weights and the shape of
// the concatenated Reed-Solomon / Reed-Muller code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vova::pq::hqc {

inline constexpr size_t kN = 57637;                 // ring length: GF(2)[X]/(X^n - 1)
inline constexpr size_t kWords = (kN + 63) / 64;    // 901 words per ring element
inline constexpr size_t kTopBits = kN % 64;         // 37 bits used in the last word
inline constexpr uint64_t kTopMask = (uint64_t{1} << kTopBits) - 1;
inline constexpr size_t kVectorBytes = (kN + 7) / 8;  // 7205

inline constexpr size_t kKeyWeight = 131;      // x, y
inline constexpr size_t kEncryptWeight = 149;  // r1, r2, e

inline constexpr size_t kRsLength = 90;       // n1, symbols per codeword
inline constexpr size_t kRsDimension = 32;    // k, message bytes
inline constexpr size_t kRsCapacity = 29;     // symbol errors corrected
inline constexpr size_t kRsParity = 2 * kRsCapacity;
inline constexpr size_t kRmCopies = 5;        // each RM(1,7) block is sent five times
inline constexpr size_t kRmBlockWords = 2;    // 128 bits
inline constexpr size_t kSymbolWords = kRmCopies * kRmBlockWords;  // 640 bits per RS symbol
inline constexpr size_t kCodeWords = kRsLength * kSymbolWords;     // 900 words = 57600 bits
inline constexpr size_t kCodeBytes = kCodeWords * 8;               // 7200

inline constexpr size_t kSeedSize = 32;
inline constexpr size_t kSaltSize = 16;
inline constexpr size_t kMessageSize = kRsDimension;

// An element of the ring as 64-bit little-endian words. Bits at and above n in the last
// word are zero when the element is computed here, but may be set in a vector taken from
// a received key or ciphertext; multiplication handles them as the peer's code does.
using Poly = std::array<uint64_t, kWords>;

}  // namespace vova::pq::hqc
