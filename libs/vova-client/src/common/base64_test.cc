#include "vova/client/common/base64.h"

#include <gtest/gtest.h>

#include <random>

namespace vova::client {
namespace {

TEST(Base64Url, RoundTripWithoutPadding) {
  const Bytes bytes = {0xfb, 0xff, 0xbf, 0x00, 0x10};
  EXPECT_EQ(base64url_encode(bytes), "-_-_ABA");
  EXPECT_EQ(base64url_decode("-_-_ABA"), bytes);
  EXPECT_EQ(base64url_decode_public("-_-_ABA"), bytes);
  EXPECT_EQ(base64url_decode_public(""), Bytes{});
  EXPECT_EQ(base64url_encode({}), "");
  EXPECT_EQ(base64url_decode(""), Bytes{});
  const SecretText secret = base64url_encode_secret(bytes);
  EXPECT_EQ(std::string_view(secret), "-_-_ABA");
  EXPECT_TRUE(base64url_decode_secret(secret));
}

TEST(Base64Url, RefusesAnythingButTheStrictForm) {
  // "\xc8\xc8" and "\xff\xff": bytes above 0x7f that a lax decoder reads as letters.
  for (const char* text : {"-_-_ABA=", "+/+/ABA", "-_-_ABB", "A", "AB C", "AB\n", "AB==",
                           "\xc8\xc8\x38", "AwQF\xff\xff"}) {
    EXPECT_FALSE(base64url_decode(text)) << text;
    EXPECT_FALSE(base64url_decode_secret(text)) << text;
    EXPECT_FALSE(base64url_decode_public(text)) << text;
  }
}

// The table decoder for public data must take exactly the texts the strict decoder takes,
// with the same bytes: encodings of random bytes, and the same with one character
// replaced by any byte, with characters cut off the end, or with one added.
TEST(Base64Url, PublicDecoderAgreesWithTheStrictOne) {
  std::mt19937 random(20261214);
  auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  size_t accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    Bytes bytes(below(70));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(below(256));
    std::string text = base64url_encode(bytes);
    switch (below(4)) {
      case 0: break;
      case 1:
        if (!text.empty()) text[below(text.size())] = static_cast<char>(below(256));
        break;
      case 2: text.resize(text.size() - std::min(text.size(), below(4))); break;
      case 3: text.push_back(static_cast<char>(below(256))); break;
    }
    const auto strict = base64url_decode(text);
    ASSERT_EQ(base64url_decode_public(text), strict) << text;
    accepted += strict.has_value();
  }
  // Both outcomes must have been met often for the agreement to mean anything.
  EXPECT_GT(accepted, 5000u);
  EXPECT_LT(accepted, 18000u);
}

}  // namespace
}  // namespace vova::client
