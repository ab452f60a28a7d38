/*
 * Checks x25519::shared_secret against the Wycheproof X25519 vectors. Each case must either give
 * the listed secret or, when that secret is all zero, be refused. At the end the test also
 * requires that at least one refusal happened.
 */
#include "kem/x25519.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "vova/testing/hex.h"
#include "vova/testing/build_paths.h"

namespace vova {
namespace {

using testing::from_hex;

// Valid and "acceptable" cases give the listed secret, except those whose secret is all
// zero, which the wrapper refuses as non-contributory.
TEST(X25519, Wycheproof) {
  auto doc = nlohmann::json::parse(std::ifstream(std::string(vova::testing::kCryptoTestData) + "/wycheproof/x25519_test.json"));
  int zero_refused = 0;
  for (const auto& group : doc["testGroups"]) {
    for (const auto& test : group["tests"]) {
      auto pub = from_hex(test["public"].get<std::string>());
      auto priv = from_hex(test["private"].get<std::string>());
      auto shared = from_hex(test["shared"].get<std::string>());
      ASSERT_EQ(pub.size(), 32u);
      ASSERT_EQ(priv.size(), 32u);
      uint8_t out[32];
      bool ok = x25519::shared_secret(std::span<const uint8_t, 32>(priv.data(), 32),
                                      std::span<const uint8_t, 32>(pub.data(), 32), out);
      // The expected secret picks the branch, not any other field of the case, so every
      // zero-secret case is checked for refusal.
      bool all_zero = std::all_of(shared.begin(), shared.end(), [](uint8_t b) { return b == 0; });
      if (all_zero) {
        EXPECT_FALSE(ok) << "tcId " << test["tcId"];
        ++zero_refused;
      } else {
        // ASSERT stops at the first unexpected refusal, so the comparison below never reads an
        // output that shared_secret has wiped.
        ASSERT_TRUE(ok) << "tcId " << test["tcId"];
        EXPECT_EQ(std::vector<uint8_t>(out, out + 32), shared) << "tcId " << test["tcId"];
      }
    }
  }
  // Without this check, the refusal branch could go untested if the file held no zero-secret case.
  EXPECT_GT(zero_refused, 0);
}

}  // namespace
}  // namespace vova
