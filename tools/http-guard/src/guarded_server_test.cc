// The guarded server against clients that send too much or too slowly, with short limits
// so that each case ends quickly; the bounds the tests wait for are several times the
// limits, for a loaded machine.
#include "vova/http_guard/guarded_server.h"

#include <gtest/gtest.h>

#include <thread>

#include "testing/raw_connection.h"

namespace vova::http_guard {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;

constexpr ConnectionLimits kShortLimits{
    .idle = 300ms, .head = 1s, .head_bytes = 1024, .body_wait = 1s, .workers = 4};
// Several times the limits above, and shorter than the library's own time-outs (5 s).
constexpr auto kPatience = 4s;

class GuardedServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/x", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
    });
    server_.Post("/x", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  void TearDown() override {
    server_.stop();
    thread_.join();
  }

  GuardedServer server_{kShortLimits};
  int port_ = 0;
  std::thread thread_;
};

TEST_F(GuardedServerTest, ServesRequestsOnOneConnection) {
  httplib::Client client("127.0.0.1", port_);
  for (int i = 0; i < 3; ++i) {
    auto got = client.Get("/x");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->body, "ok");
    auto posted = client.Post("/x", std::string(100'000, 'b'), "application/octet-stream");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->body, "100000");
  }
}

TEST_F(GuardedServerTest, ClosesConnectionsThatSendTooMuchOrTooSlowly) {
  struct Case {
    const char* what;
    std::string sent;  // then nothing more
    bool trickle;      // keeps sending one header byte every 100 ms
  };
  const Case cases[] = {
      {"silent", "", false},
      {"request line without end", "GET /" + std::string(100'000, 'a'), false},
      {"headers without end", "GET /x HTTP/1.1\r\nHost: h\r\n" + std::string(2000, 'h'), false},
      {"head that stops", "GET /x HTTP/1.1\r\nHost: h\r\n", false},
      {"head that trickles", "GET /x HTTP/1.1\r\nHost: h\r\n", true},
      {"body that stops", "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n12345", false},
  };
  for (const Case& c : cases) {
    RawConnection connection(port_);
    ASSERT_TRUE(connection.connected()) << c.what;
    connection.send(c.sent);
    const auto started = std::chrono::steady_clock::now();
    while (c.trickle && !connection.closed() && std::chrono::steady_clock::now() - started < kPatience) {
      connection.send("X");
      connection.receive(100ms);
    }
    connection.receive(kPatience);
    EXPECT_TRUE(connection.closed()) << c.what;
  }
}

TEST(BodyRefusal, RefusesBodiesThatCannotBeHeldWithinTheLimit) {
  struct Case {
    const char* method;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;  // 0: goes on
  };
  const Case cases[] = {
      {"GET", {}, 0},
      {"DELETE", {}, 0},
      {"POST", {}, 411},
      {"PUT", {}, 411},
      {"PATCH", {}, 411},
      {"POST", {{"Content-Length", "0"}}, 0},
      {"POST", {{"Content-Length", "16"}}, 0},
      {"POST", {{"Content-Length", "17"}}, 413},
      {"POST", {{"Content-Length", "1073741824"}}, 413},
      {"POST", {{"Content-Length", "18446744073709551615"}}, 413},
      {"POST", {{"Content-Length", "18446744073709551616"}}, 413},
      {"POST", {{"Content-Length", "16"}, {"Content-Length", "16"}}, 0},
      {"POST", {{"Content-Length", "16"}, {"Content-Length", "17"}}, 400},
      {"POST", {{"Content-Length", "5"}, {"Content-Length", "6"}}, 400},
      {"GET", {{"Content-Length", "5"}, {"Content-Length", "0"}}, 400},
      {"POST", {{"Content-Length", ""}}, 400},
      {"POST", {{"Content-Length", "-1"}}, 400},
      {"POST", {{"Content-Length", "1e3"}}, 400},
      {"POST", {{"Content-Length", " 5"}}, 400},
      {"POST", {{"Transfer-Encoding", "chunked"}}, 411},
      {"POST", {{"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}}, 411},
      {"POST", {{"Content-Encoding", "gzip"}, {"Content-Length", "5"}}, 415},
      {"POST", {{"Content-Encoding", "identity"}, {"Content-Length", "5"}}, 0},
  };
  for (const Case& c : cases) {
    httplib::Request request;
    request.method = c.method;
    std::string described = std::string(c.method) + " ";
    for (const auto& [name, value] : c.headers) {
      request.headers.emplace(name, value);
      described += name + ": " + value + "; ";
    }
    auto refused = body_refusal(request, 16);
    EXPECT_EQ(refused ? refused->status : 0, c.status) << described;
  }
}

}  // namespace
}  // namespace vova::http_guard
