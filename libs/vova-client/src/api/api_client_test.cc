#include "vova/client/api_client.h"

#include <gtest/gtest.h>

namespace vova::client {
namespace {

TEST(ApiClient, BuiltWithoutTokenOrRequest) {
  for (const char* address : {"https://vozero.example///", "http://remote.example/", "///"}) {
    auto api = ApiClient::create(address);
    ASSERT_TRUE(api) << address;
    EXPECT_FALSE(api->transport().has_token());
  }
  EXPECT_EQ(ApiClient::create("https://vozero.example///")->transport().url("/messages?limit=200"),
            "https://vozero.example/api/v1/messages?limit=200");
  EXPECT_EQ(ApiClient::create("///")->transport().base(), "");
}

}  // namespace
}  // namespace vova::client
