// Hexadecimal for test tables and vector files.
#pragma once

#include <openssl/sha.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "vova/crypto/bytes.h"

namespace vova::testing {

inline Bytes from_hex(std::string_view hex) {
  auto nibble = [](char c) -> uint8_t {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    throw std::invalid_argument("not a hex digit");
  };
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length");
  Bytes out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  }
  return out;
}

inline std::string hex_with_digits(ByteView bytes, const char* digits) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

inline std::string to_hex(ByteView bytes) { return hex_with_digits(bytes, "0123456789abcdef"); }
// The known-answer files of the standards write hex in upper case.
inline std::string to_upper_hex(ByteView bytes) {
  return hex_with_digits(bytes, "0123456789ABCDEF");
}

// Vector files often carry a large value only as its SHA-256.
inline std::string sha256_hex(ByteView bytes) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  return to_hex(ByteView(digest, sizeof digest));
}

}  // namespace vova::testing
