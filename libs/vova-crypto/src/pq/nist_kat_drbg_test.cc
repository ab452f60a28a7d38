#include "pq/nist_kat_drbg.h"
#include "vova/testing/hex.h"
#include "vova/testing/build_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vova::pq::nist_kat_drbg_test {
namespace {

// Vector files give hex as JSON strings, which convert to std::string here.
Bytes from_hex(const std::string& hex) { return testing::from_hex(hex); }

std::vector<uint8_t> draw(NistKatDrbg& drbg, size_t n) {
  std::vector<uint8_t> out(n);
  EXPECT_TRUE(drbg.fill(out));
  return out;
}

// The master generator hands out the per-record seeds; a generator seeded with the first of
// them gives the bytes the first record's key generation draws.
TEST(NistKatDrbg, MatchesReferenceOutputs) {
  std::ifstream in(std::string(vova::testing::kCryptoTestData) + "/nist-drbg.json");
  ASSERT_TRUE(in) << "missing nist-drbg.json";
  const auto doc = nlohmann::json::parse(in);
  const auto entropy = from_hex(doc["entropy"]);
  NistKatDrbg master(std::span<const uint8_t, 48>(entropy.data(), 48));
  const auto seed0 = draw(master, 48);
  EXPECT_EQ(seed0, from_hex(doc["master_output_1_48"]));
  EXPECT_EQ(draw(master, 48), from_hex(doc["master_output_2_48"]));

  NistKatDrbg record0(std::span<const uint8_t, 48>(seed0.data(), 48));
  EXPECT_EQ(draw(record0, 64), from_hex(doc["record0_first_64"]));
}

}  // namespace
}  // namespace vova::pq::nist_kat_drbg_test
