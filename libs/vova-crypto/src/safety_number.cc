/*
 * Turns two 48-byte fingerprints into a 71-character safety number. The fingerprints are sorted
 * bytewise, hashed under a fixed label and rendered as 12 five-digit groups. short_fingerprint
 * gives hex groups of a fingerprint's first 16 bytes.
 */
#include "vova/crypto/safety_number.h"

#include <algorithm>
#include <cstdio>

#include "vova/crypto/hash.h"

namespace vova {

std::string compute_safety_number(std::span<const uint8_t, 48> a,
                                  std::span<const uint8_t, 48> b) {
  // a_first holds when a <= b compared as unsigned bytes, so swapping the arguments gives the same
  // hash; equal inputs may take either order.
  bool a_first = !std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end());
  ByteView first = a_first ? a : b;
  ByteView second = a_first ? b : a;
  Digest48 digest = labelled_hash("vova/v1/safety-number", {first, second});
  return safety_number_digits(digest);
}

std::string safety_number_digits(std::span<const uint8_t, 48> digest) {
  std::string out;
  for (size_t group = 0; group < 12; ++group) {
    // Windows of 5 bytes every 4 bytes: neighbouring groups share a byte.
    size_t begin = 4 * group;
    // Group 11 starts at byte 44 and is cut to 4 bytes by the 48-byte end. Example: bytes 00 01 02
    // 03 04 give 16909060, printed as 09060.
    size_t end = std::min(begin + 5, digest.size());
    uint64_t value = 0;
    for (size_t i = begin; i < end; ++i) value = (value << 8) | digest[i];
    char digits[6];
    std::snprintf(digits, sizeof(digits), "%05u", static_cast<unsigned>(value % 100000));
    if (group > 0) out += ' ';
    out += digits;
  }
  return out;
}

std::string short_fingerprint(ByteView fingerprint) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  for (uint8_t byte : fingerprint.first(std::min<size_t>(fingerprint.size(), 16))) {
    digits += kHex[byte >> 4];
    digits += kHex[byte & 0xF];
  }
  std::string out;
  // Example: 3 bytes give "ABCDEF", which is printed as "ABCD EF".
  for (size_t i = 0; i < digits.size(); i += 4) {
    if (i > 0) out += ' ';
    out += digits.substr(i, 4);
  }
  return out;
}

}  // namespace vova
