// The server on a fixed port: a restarted server gets its port back, a second server on a
// port in use is refused instead of sharing it.
#include "vova/test_server/test_server.h"

#include <gtest/gtest.h>

namespace vova::test_server {
namespace {

TEST(TestServerPort, FixedPortIsExclusiveAndFreeAgainAfterStop) {
  TestServer first({.transport = Transport::kPlainHttp});
  ASSERT_TRUE(first.start());
  const TestServerOptions same_port{.transport = Transport::kPlainHttp, .port = first.port()};
  EXPECT_EQ(first.origin(), "http://127.0.0.1:" + std::to_string(first.port()));

  TestServer second(same_port);
  auto refused = second.start();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "cannot listen on 127.0.0.1:" + std::to_string(first.port()));

  first.stop();
  TestServer restarted(same_port);
  restarted.route("GET", "/ping", [](const auto&, auto& res) { reply_json(res, 200, "pong"); });
  ASSERT_TRUE(restarted.start());
  auto answer = httplib::Client(restarted.origin()).Get("/ping");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "\"pong\"");
}

}  // namespace
}  // namespace vova::test_server
