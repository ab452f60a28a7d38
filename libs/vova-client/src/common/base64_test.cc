#include "vova/client/common/base64.h"

#include <gtest/gtest.h>

namespace vova::client {
namespace {

TEST(Base64Url, RoundTripWithoutPadding) {
  const Bytes bytes = {0xfb, 0xff, 0xbf, 0x00, 0x10};
  EXPECT_EQ(base64url_encode(bytes), "-_-_ABA");
  EXPECT_EQ(base64url_decode("-_-_ABA"), bytes);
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
  }
}

}  // namespace
}  // namespace vova::client
