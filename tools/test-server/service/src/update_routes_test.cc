// "/version.json" is read by pages of other origins: only the listed ones may see it.
#include "vova/test_server/update_routes.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace vova::test_server {
namespace {

// Every case must get the same 200 body, whichever origin asks. Only the
// Access-Control-Allow-Origin header differs between cases.
TEST(UpdateRoutes, VersionFileNamesOnlyAListedPageOriginBack) {
  TestServer server({.transport = Transport::kPlainHttp});
  auto release = std::make_shared<UpdateRelease>();
  release->version = "0.1.5";
  release->build = "b15";
  release->page_origins = {"vova://app", "http://127.0.0.1:1420"};
  add_update_routes(server, release);
  ASSERT_TRUE(server.start());
  httplib::Client http(server.origin());

  // A missing origin means no Origin header is sent. A missing allowed value means the reply must
  // carry no Access-Control-Allow-Origin header.
  struct Case {
    const char* what;
    std::optional<std::string> origin;
    std::optional<std::string> allowed;
  };
  const Case cases[] = {
      {"the window's page", "vova://app", "vova://app"},
      {"the development page", "http://127.0.0.1:1420", "http://127.0.0.1:1420"},
      {"another port of the loopback address", "http://127.0.0.1:1421", std::nullopt},
      {"another page", "https://pages.example", std::nullopt},
      {"an opaque origin", "null", std::nullopt},
      {"a listed origin with a path", "vova://app/", std::nullopt},
      {"no origin (the same origin, or not a browser)", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    httplib::Headers headers;
    if (c.origin) headers.emplace("Origin", *c.origin);
    auto reply = http.Get("/version.json", headers);
    ASSERT_TRUE(reply) << c.what;
    EXPECT_EQ(reply->status, 200) << c.what;
    // nlohmann's dump writes no spaces, so the body is compared as exact text.
    EXPECT_EQ(reply->body, R"({"build":"b15"})") << c.what;
    if (c.allowed) {
      EXPECT_EQ(reply->get_header_value("Access-Control-Allow-Origin"), *c.allowed) << c.what;
    } else {
      EXPECT_FALSE(reply->has_header("Access-Control-Allow-Origin")) << c.what;
    }
    // Vary is expected on every reply, including those that name no origin, because it depends
    // only on the list being non-empty.
    EXPECT_EQ(reply->get_header_value("Vary"), "Origin") << c.what;
  }
}

// The release has no page origins here, so even the window's own origin is not named back, and no
// Vary header is set.
TEST(UpdateRoutes, WithoutListedPagesNoOtherOriginMayRead) {
  TestServer server({.transport = Transport::kPlainHttp});
  auto release = std::make_shared<UpdateRelease>();
  release->version = "0.1.5";
  add_update_routes(server, release);
  ASSERT_TRUE(server.start());
  auto reply = httplib::Client(server.origin()).Get("/version.json", {{"Origin", "vova://app"}});
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->has_header("Access-Control-Allow-Origin"));
}

}  // namespace
}  // namespace vova::test_server
