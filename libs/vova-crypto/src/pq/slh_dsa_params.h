// The parameters of SLH-DSA-SHAKE-256f and the sizes that follow from them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vova::pq::slh {

inline constexpr size_t kN = 32;             // hash output and seed size
inline constexpr unsigned kLayers = 17;      // XMSS layers of the hypertree
inline constexpr unsigned kXmssHeight = 4;   // height of each XMSS tree
inline constexpr unsigned kXmssLeaves = 1u << kXmssHeight;
inline constexpr unsigned kForsHeight = 9;   // height of each FORS tree
inline constexpr unsigned kForsLeaves = 1u << kForsHeight;
inline constexpr unsigned kForsTrees = 35;
inline constexpr unsigned kWotsW = 16;       // Winternitz parameter: 4-bit digits
inline constexpr unsigned kWotsLen1 = 2 * kN;  // message digits
inline constexpr unsigned kWotsLen2 = 3;       // checksum digits
inline constexpr unsigned kWotsLen = kWotsLen1 + kWotsLen2;

inline constexpr size_t kWotsSignatureSize = kWotsLen * kN;
inline constexpr size_t kXmssSignatureSize = kWotsSignatureSize + kXmssHeight * kN;
inline constexpr size_t kForsTreeSignatureSize = (1 + kForsHeight) * kN;

// The message digest splits into the FORS message (35 indices of 9 bits), the tree index
// (the top 64 of the 68 hypertree bits) and the leaf index (4 bits).
inline constexpr size_t kForsMessageSize = (kForsTrees * kForsHeight + 7) / 8;  // 40
inline constexpr size_t kTreeIndexSize = 8;
inline constexpr size_t kLeafIndexSize = 1;
inline constexpr size_t kDigestSize = kForsMessageSize + kTreeIndexSize + kLeafIndexSize;

}  // namespace vova::pq::slh
