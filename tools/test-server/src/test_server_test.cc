// The server on a fixed port: a restarted server gets its port back, a second server on a
// port in use is refused instead of sharing it. Bodies it cannot hold are refused, and
// injected faults hit the requests they name, and their answers reach the client.
#include "vova/test_server/test_server.h"

#include <gtest/gtest.h>

#include <atomic>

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

// Over both transports a chunked body, whose size is known only once it is read, is
// refused before it is read; the server goes on serving bodies up to the limit.
TEST(TestServerBodies, ABodyWithoutALengthIsRefusedAndTheServerGoesOn) {
  for (Transport transport : {Transport::kTls, Transport::kPlainHttp}) {
    TestServer server({.transport = transport});
    std::atomic<int> echoed = 0;
    server.route("POST", "/echo", [&echoed](const httplib::Request& req, httplib::Response& res) {
      ++echoed;
      reply_json(res, 200, req.body.size());
    });
    ASSERT_TRUE(server.start());
    httplib::Client client(server.origin());
    client.enable_server_certificate_verification(false);
    auto chunked = client.Post(
        "/echo",
        [](size_t offset, httplib::DataSink& sink) {
          if (offset == 0) sink.write("0123456789", 10);
          if (offset != 0) sink.done();
          return true;
        },
        "application/octet-stream");
    // The refusal goes out as soon as the head is read, so a client still sending its body
    // may see the connection close before it reads the 411: either way the body never
    // reached a route.
    if (chunked) EXPECT_EQ(chunked->status, 411);
    EXPECT_EQ(echoed, 0);
    auto fits = client.Post("/echo", std::string(kMaxRequestBodyBytes, 'x'), "application/octet-stream");
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->body, std::to_string(kMaxRequestBodyBytes));
  }
}

// Over TLS a fault answers a request whose large body the client is still sending: the
// answer reaches the client, instead of a reset of the connection that the client may take
// for an idle connection's close and send the request again. (Over plain HTTP the guarded
// server reads up to 1 MiB of what is left before it closes, and no more, by design.)
TEST(TestServerFaults, AnAnswerInPlaceOfALargeBodyReachesTheClient) {
  TestServer server({.transport = Transport::kTls});
  server.route("POST", "/echo", [](const httplib::Request& req, httplib::Response& res) {
    reply_json(res, 200, req.body.size());
  });
  server.fail_request("POST", "/echo", 1, Fault::kUnavailable);
  ASSERT_TRUE(server.start());
  httplib::Client client(server.origin());
  client.enable_server_certificate_verification(false);
  // More than the sockets of both ends hold: the client is still writing when the fault is
  // answered.
  const std::string body(kMaxRequestBodyBytes, 'x');
  auto refused = client.Post("/echo", body, "application/octet-stream");
  ASSERT_TRUE(refused) << httplib::to_string(refused.error());
  EXPECT_EQ(refused->status, 503);
  auto served = client.Post("/echo", body, "application/octet-stream");
  ASSERT_TRUE(served) << httplib::to_string(served.error());
  EXPECT_EQ(served->status, 200);
}

struct FaultCase {
  const char* name;
  Fault fault;
  uint64_t nth;
  uint64_t times;
  // Per request of the run (GET /ping five times, a POST /ping between the 2nd and 3rd):
  // the status, or 0 for a reply that never arrived whole.
  std::vector<int> statuses;
};

class InjectedFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InjectedFaults, HitTheNthMatchingRequestOnly) {
  const FaultCase& c = GetParam();
  TestServer server({.transport = Transport::kPlainHttp});
  server.route("GET", "/ping", [](const auto&, auto& res) { reply_json(res, 200, "pong"); });
  server.route("POST", "/ping", [](const auto&, auto& res) { reply_json(res, 201, "posted"); });
  server.fail_request("GET", "/pi.g", c.nth, c.fault, c.times);
  ASSERT_TRUE(server.start());

  httplib::Client client(server.origin());
  std::vector<int> statuses;
  for (int i = 0; i < 5; ++i) {
    if (i == 2) {
      auto posted = client.Post("/ping", "{}", "application/json");
      statuses.push_back(posted ? posted->status : 0);
    }
    auto answer = client.Get("/ping");
    statuses.push_back(answer ? answer->status : 0);
    if (answer && answer->status == 200) {
      EXPECT_EQ(answer->body, "\"pong\"");
    }
  }
  EXPECT_EQ(statuses, c.statuses);
  EXPECT_EQ(server.requests().size(), 6u) << "failed requests are recorded too";
}

INSTANTIATE_TEST_SUITE_P(
    TestServer, InjectedFaults,
    ::testing::Values(FaultCase{"unavailable_second", Fault::kUnavailable, 2, 1, {200, 503, 201, 200, 200, 200}},
                      FaultCase{"dropped_first", Fault::kDropConnection, 1, 1, {0, 200, 201, 200, 200, 200}},
                      FaultCase{"dropped_twice_from_third", Fault::kDropConnection, 3, 2,
                                {200, 200, 201, 0, 0, 200}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vova::test_server
