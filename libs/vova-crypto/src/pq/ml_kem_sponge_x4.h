// The hashes of one ML-KEM or ML-DSA operation that do not depend on each other, run four at
// a time on the four-way Keccak permutation. Each job holds one lane from its first absorbed
// block to its last squeezed byte; a lane whose job ends takes the next job at the following
// permutation, so a long hash such as H(ek) shares its permutations with the short matrix
// and noise streams instead of running alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vova/crypto/bytes.h"

namespace vova::pq::ml_kem_internal {

struct SpongeJob {
  size_t rate;     // bytes per block, a multiple of 8 below 200
  uint8_t domain;  // the padding's first bits: 0x1f for SHAKE, 0x06 for SHA-3
  ByteView input;
  MutableByteView output;
};

inline constexpr size_t kShake128Rate = 168;
inline constexpr size_t kShake256Rate = 136;  // also SHA3-256
inline constexpr uint8_t kShakeDomain = 0x1f;
inline constexpr uint8_t kSha3Domain = 0x06;

// Runs every job (at most kMaxSpongeJobs), the longest first so that the short ones fill
// the lanes around them. Inputs may be secret: every copy of state made here is wiped.
inline constexpr size_t kMaxSpongeJobs = 32;
void run_sponges_x4(std::span<const SpongeJob> jobs);

}  // namespace vova::pq::ml_kem_internal
