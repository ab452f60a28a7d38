/*
 * Tests ApiClient in two ways. The first shows that building one sends nothing, holds no token,
 * and trims trailing slashes from the base before the "/api/v1" prefix. The second runs against a
 * local test server and shows that typed list reads follow the reply rule: a reader's failure
 * becomes a network error that names the URL, an empty 204 fails, and a refusal carries the
 * server's own error text.
 */
#include "vova/client/api/api_client.h"

#include <gtest/gtest.h>

#include "service_test_support.h"

namespace vova::client {
namespace {

TEST(ApiClient, BuiltWithoutTokenOrRequest) {
  // Every address builds a client, even one made only of slashes; no request is made and no token
  // is set at creation.
  for (const char* address : {"https://vozero.example///", "http://remote.example/", "///"}) {
    auto api = ApiClient::create(address);
    ASSERT_TRUE(api) << address;
    EXPECT_FALSE(api->has_token());
  }
  // The three trailing slashes are dropped, then "/api/v1" and the path with its query are
  // appended as given.
  EXPECT_EQ(ApiClient::create("https://vozero.example///")->url("/messages?limit=200"),
            "https://vozero.example/api/v1/messages?limit=200");
  // Trimming "///" leaves an empty base, so the URLs for this client begin with "/api/v1".
  EXPECT_EQ(ApiClient::create("///")->transport().base(), "");
}

// A reader of typed list replies: counts the elements of a JSON array of numbers.
JsonResult<size_t> count_numbers(std::string_view body) {
  // With exceptions off, malformed text parses to a discarded value, which is not an array, so it
  // fails as "expected a list" too.
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (!value.is_array()) return std::unexpected(JsonError::unplaced("expected a list"));
  for (const auto& element : value) {
    if (!element.is_number()) return std::unexpected(JsonError::unplaced("expected a number"));
  }
  // For "[1, 2, 3]" every element passes the check and the size 3 is returned.
  return value.size();
}

TEST(ApiClient, TypedListRepliesFollowTheReplyRule) {
  test_server::TestServer server;
  // Each route maps to a fixed status and body, covering a good list, a bad element, an empty 204,
  // a 403 refusal and one vault row.
  const std::pair<const char*, std::pair<int, std::string>> replies[] = {
      {"/api/v1/good", {200, "[1, 2, 3]"}},
      {"/api/v1/bad-row", {200, "[1, \"2\"]"}},
      {"/api/v1/empty", {204, ""}},
      {"/api/v1/refused", {403, R"({"error": "no"})"}},
      {"/api/v1/vault", {200, R"([["o1", "b1", "bWV0YQ", -1, 2, 3]])"}},
  };
  for (const auto& [path, reply] : replies) {
    // The reply pair is copied into each handler, so each route answers with its own status and
    // body.
    server.route("GET", path, [reply](const auto&, auto& res) {
      res.status = reply.first;
      res.set_content(reply.second, "application/json");
    });
  }
  ASSERT_TRUE(server.start());
  auto api = *ApiClient::create(server.origin(), testing::test_transport());

  EXPECT_EQ(api.get_list("/good", count_numbers), 3u);
  auto bad = api.get_list("/bad-row", count_numbers);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ClientErrorKind::Network);
  // The URL appears in the message, but the reader's own text "expected a number" does not.
  EXPECT_NE(bad.error().text().find(server.origin() + "/api/v1/bad-row"), std::string::npos);
  EXPECT_EQ(bad.error().text().find("expected a number"), std::string::npos);
  // A 204 with no body fails as a network error, since there is no list to read.
  auto empty = api.get_list("/empty", count_numbers);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind(), ClientErrorKind::Network);
  auto refused = api.get_list("/refused", count_numbers);
  ASSERT_FALSE(refused);
  // The "error" field of the 403 body becomes the message text after the status.
  EXPECT_EQ(refused.error().message(), "server error 403: no");

  // The vault row is a bare six-element array. The test checks that the second element is read as
  // blob_id and that -1 comes through unchanged as the size.
  auto objects = api.get_typed("/vault");
  ASSERT_TRUE(objects) << objects.error().message();
  ASSERT_EQ(objects->size(), 1u);
  EXPECT_EQ((*objects)[0].blob_id, "b1");
  EXPECT_EQ((*objects)[0].size, -1);
}

}  // namespace
}  // namespace vova::client
