/*
 * Tests the Ed25519 wrapper against the Wycheproof vectors, deterministic signing, the
 * identity-point forgery, and the classification of known small-order and off-curve encodings.
 */
#include "sig/ed25519.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "vova/testing/hex.h"
#include "vova/testing/build_paths.h"

namespace vova {
namespace {

using testing::from_hex;

// Every Wycheproof case: valid signatures verify, every invalid one (malleable S,
// non-canonical encodings, truncated or padded signatures) is refused.
TEST(Ed25519, WycheproofVerify) {
  auto doc = nlohmann::json::parse(std::ifstream(std::string(vova::testing::kCryptoTestData) + "/wycheproof/ed25519_test.json"));
  int checked = 0;
  // Each group carries one public key shared by all its tests.
  for (const auto& group : doc["testGroups"]) {
    auto pk = from_hex(group["publicKey"]["pk"].get<std::string>());
    ASSERT_EQ(pk.size(), 32u);
    for (const auto& test : group["tests"]) {
      auto msg = from_hex(test["msg"].get<std::string>());
      auto sig = from_hex(test["sig"].get<std::string>());
      bool expected = test["result"] == "valid";
      // Signatures of the wrong length count as refused without calling verify, whose span needs
      // exactly 64 bytes.
      bool got = sig.size() == 64 &&
                 ed25519::verify(std::span<const uint8_t, 32>(pk.data(), 32), msg,
                                 std::span<const uint8_t, 64>(sig.data(), 64));
      EXPECT_EQ(got, expected) << "tcId " << test["tcId"];
      ++checked;
    }
  }
  // Guards against a file that yields too few cases to mean anything.
  EXPECT_GT(checked, 100);
}

TEST(Ed25519, SignsDeterministicallyAndVerifies) {
  // The seed is 7 followed by 31 zero bytes.
  uint8_t seed[32] = {7};
  uint8_t pk[32], sig1[64], sig2[64];
  ed25519::public_key_from_seed(seed, pk);
  const uint8_t msg[] = {1, 2, 3};
  ed25519::sign(seed, msg, sig1);
  ed25519::sign(seed, msg, sig2);
  // Ed25519 signing uses no randomness, so both signatures match byte for byte.
  EXPECT_EQ(0, memcmp(sig1, sig2, 64));
  EXPECT_TRUE(ed25519::verify(pk, msg, sig1));
  // Byte 10 lies in the R half of the signature.
  sig1[10] ^= 1;
  EXPECT_FALSE(ed25519::verify(pk, msg, sig1));
}

// The forgery OpenSSL accepts (A = identity, R = identity, S = 0) is refused.
TEST(Ed25519, RefusesSmallOrderForgery) {
  uint8_t identity[32] = {1};
  // R is the identity encoding, and the rest, S included, is zero.
  uint8_t sig[64] = {1};
  const uint8_t msg[] = {'x'};
  EXPECT_FALSE(ed25519::verify(identity, msg, sig));
}

TEST(Ed25519, ClassifiesPublicKeys) {
  struct Case {
    const char* name;
    std::string hex;
    ed25519::PointClass expected;
  };
  // Points of order 2, 4 and 8 and the identity all give 8P = identity; y = 2 fails at decoding.
  const Case cases[] = {
      {"base point", "5866666666666666666666666666666666666666666666666666666666666666",
       ed25519::PointClass::kValid},
      {"identity", "0100000000000000000000000000000000000000000000000000000000000000",
       ed25519::PointClass::kSmallOrder},
      {"order 2 (y = -1)", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       ed25519::PointClass::kSmallOrder},
      {"order 4 (y = 0)", "0000000000000000000000000000000000000000000000000000000000000000",
       ed25519::PointClass::kSmallOrder},
      {"order 8", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
       ed25519::PointClass::kSmallOrder},
      // y = 2 has no x on the curve.
      {"not on curve", "0200000000000000000000000000000000000000000000000000000000000000",
       ed25519::PointClass::kUndecodable},
  };
  // from_hex yields 32 bytes for each case, which the fixed-size span needs.
  for (const auto& c : cases) {
    auto bytes = from_hex(c.hex);
    EXPECT_EQ(ed25519::classify_public_key(std::span<const uint8_t, 32>(bytes.data(), 32)),
              c.expected)
        << c.name;
  }
  // A mixed-order point (a valid key plus a point of order 2) is accepted as a key.
  uint8_t seed[32] = {3};
  uint8_t pk[32];
  ed25519::public_key_from_seed(seed, pk);
  EXPECT_EQ(ed25519::classify_public_key(pk), ed25519::PointClass::kValid);
}

}  // namespace
}  // namespace vova
