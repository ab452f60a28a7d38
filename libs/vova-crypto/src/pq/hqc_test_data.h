// Helpers shared by the HQC tests: the vector files, hex and SHA-256.
#pragma once

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vova/crypto/bytes.h"
#include "vova/testing/hex.h"
#include "vova/testing/build_paths.h"

namespace vova::pq::testdata {

inline nlohmann::json load_json(const std::string& name) {
  std::ifstream in(std::string(vova::testing::kCryptoTestData) + "/" + name);
  return nlohmann::json::parse(in);
}

inline std::string read_file(const std::string& name) {
  std::ifstream in(std::string(vova::testing::kCryptoTestData) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Vector files give hex as JSON strings, which convert to std::string here.
inline Bytes from_hex(const std::string& hex) { return vova::testing::from_hex(hex); }
using vova::testing::sha256_hex;
using vova::testing::to_upper_hex;

}  // namespace vova::pq::testdata
