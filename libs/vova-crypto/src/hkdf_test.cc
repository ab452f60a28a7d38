/*
 * Checks hkdf_sha384 against the Wycheproof HKDF-SHA-384 vectors in the build's test data
 * directory. Valid cases must succeed with the listed output; every other case must fail.
 */
#include "vova/crypto/hkdf.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "vova/testing/hex.h"
#include "vova/testing/build_paths.h"

namespace vova::hkdf_test {
namespace {

using testing::from_hex;
using testing::to_hex;

nlohmann::json load(const std::string& name) {
  std::ifstream in(std::string(vova::testing::kCryptoTestData) + "/wycheproof/" + name);
  EXPECT_TRUE(in.good()) << name;
  return nlohmann::json::parse(in);
}

TEST(Hkdf, Wycheproof) {
  const nlohmann::json doc = load("hkdf_sha384_test.json");
  size_t cases = 0;
  for (const auto& group : doc["testGroups"]) {
    for (const auto& t : group["tests"]) {
      ++cases;
      const int id = t["tcId"];
      // Each case sets its own output length, so the length limits are tested through the same
      // call as the key, salt and info.
      Bytes out(t["size"].get<size_t>());
      const bool ok = hkdf_sha384(from_hex(t["salt"].get<std::string>()),
                                  from_hex(t["ikm"].get<std::string>()),
                                  from_hex(t["info"].get<std::string>()), out)
                          .has_value();
      if (t["result"] == "valid") {
        ASSERT_TRUE(ok) << id;
        EXPECT_EQ(to_hex(out), t["okm"].get<std::string>()) << id;
      } else {
        EXPECT_FALSE(ok) << id;
      }
    }
  }
  // Counting every case catches groups or tests that were silently not read from the file.
  EXPECT_EQ(cases, doc["numberOfTests"].get<size_t>());
}

}  // namespace
}  // namespace vova::hkdf_test
