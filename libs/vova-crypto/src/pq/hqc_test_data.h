// Helpers shared by the HQC tests: the vector files, hex and SHA-256.
#pragma once

#include <openssl/sha.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vova/crypto/bytes.h"

namespace vova::pq::testdata {

inline nlohmann::json load_json(const std::string& name) {
  std::ifstream in(std::string(VOVA_CRYPTO_TESTDATA) + "/" + name);
  return nlohmann::json::parse(in);
}

inline std::string read_file(const std::string& name) {
  std::ifstream in(std::string(VOVA_CRYPTO_TESTDATA) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline Bytes from_hex(const std::string& hex) {
  Bytes out(hex.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  }
  return out;
}

inline std::string to_hex(ByteView bytes, bool upper = false) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

inline std::string sha256_hex(ByteView data) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(data.data(), data.size(), digest);
  return to_hex(digest);
}

}  // namespace vova::pq::testdata
