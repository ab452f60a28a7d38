// Fingerprints as people compare them: the 60-digit safety number of two accounts and the
// short hexadecimal fingerprint.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "vova/crypto/bytes.h"

namespace vova {

// 12 groups of 5 digits from labelled_hash("vova/v1/safety-number", [smaller, larger]):
// both accounts get the same number whichever computes it.
std::string compute_safety_number(std::span<const uint8_t, 48> a,
                                  std::span<const uint8_t, 48> b);

// Group i is bytes 4i .. 4i+4 of the digest (the last group 4 bytes), read big-endian,
// modulo 100000, as 5 digits; groups joined by single spaces.
std::string safety_number_digits(std::span<const uint8_t, 48> digest);

// The first 16 bytes (or fewer) as upper-case hexadecimal in space-separated groups of 4.
std::string short_fingerprint(ByteView fingerprint);

}  // namespace vova
