// The guarded server against clients that send too much or too slowly, with short limits
// so that each case ends quickly; the bounds the tests wait for are several times the
// limits, for a loaded machine.
#include "vova/http_guard/guarded_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/raw_connection.h"

namespace vova::http_guard {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;

constexpr ConnectionLimits kShortLimits{
    .idle = 300ms, .head = 1s, .head_bytes = 1024, .body_wait = 1s, .workers = 4};
// Several times the limits above, and shorter than the library's own time-outs (5 s).
constexpr auto kPatience = 4s;
constexpr size_t kMaxBody = 1 << 20;

class GuardedServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/x", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
    });
    server_.Post("/x", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    server_.Delete("/x", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    // As the programs refuse bodies.
    server_.set_payload_max_length(kMaxBody);
    server_.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
      auto refused = body_refusal(req, kMaxBody);
      if (!refused) return httplib::Server::HandlerResponse::Unhandled;
      res.status = refused->status;
      res.set_content(refused->text, "text/plain");
      return httplib::Server::HandlerResponse::Handled;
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
      // The library reads on past a line that ends in a bare LF: the head has not ended.
      {"bare LF head without end", "GET /x HTTP/1.1\nHost: h\n\n" + std::string(2000, 'h'), false},
      {"bare LF head that trickles", "GET /x HTTP/1.1\nHost: h\n\n", true},
      {"body that stops", "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n12345", false},
      {"body that trickles", "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 100000\r\n\r\n", true},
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

// The bytes after a request whose body was refused or left unread, or whose head the
// library refused, are never taken for another request: here they carry a GET, which
// must not be answered.
TEST_F(GuardedServerTest, ARefusedOrUnreadBodyEndsTheConnection) {
  const std::string get = "GET /x HTTP/1.1\r\nHost: h\r\n\r\n";
  struct Case {
    const char* what;
    std::string head;
    int status;
    // A refused body's answer says so; the library's own 400 and an unread body cannot
    // be known before the reply.
    bool says_close = true;
  };
  const Case cases[] = {
      {"no length", "POST /x HTTP/1.1\r\nHost: h\r\n\r\n", 411},
      {"too large", "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 2000000\r\n\r\n", 413},
      {"too large, continue expected",
       "POST /x HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 2000000\r\n\r\n", 413},
      {"kept alive", "POST /x HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\nContent-Length: 2000000\r\n\r\n", 413},
      {"two lengths", "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 29\r\nContent-Length: 0\r\n\r\n", 400},
      {"compressed", "POST /x HTTP/1.1\r\nHost: h\r\nContent-Encoding: gzip\r\nContent-Length: 29\r\n\r\n", 415},
      {"chunked", "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
      {"body of a GET, unread", "GET /x HTTP/1.1\r\nHost: h\r\nContent-Length: 29\r\n\r\n", 200, false},
      {"bad request line", "GET\r\n\r\n", 400, false},
  };
  for (const Case& c : cases) {
    RawConnection connection(port_);
    connection.send(c.head + get);
    const std::string replies = connection.receive(kPatience);
    EXPECT_TRUE(connection.closed()) << c.what;
    EXPECT_TRUE(replies.starts_with("HTTP/1.1 " + std::to_string(c.status))) << c.what << ": " << replies;
    EXPECT_EQ(replies.find("HTTP/1.1", 1), std::string::npos) << c.what << ": " << replies;
    if (c.says_close) {
      EXPECT_NE(replies.find("Connection: close\r\n"), std::string::npos) << c.what;
    }
  }
}

// What the connection may still carry: a second request after a whole one, and after a
// DELETE that names no length (it has no body; the library would read one to the end).
TEST_F(GuardedServerTest, AWholeRequestLeavesTheConnectionOpen) {
  const std::string get = "GET /x HTTP/1.1\r\nHost: h\r\n\r\n";
  for (const std::string& first : std::vector<std::string>{get, "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc",
                                   "DELETE /x HTTP/1.1\r\nHost: h\r\n\r\n",
                                   "POST /x HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc"}) {
    RawConnection connection(port_);
    connection.send(first + get);
    // Until the connection is closed for its silence.
    const std::string replies = connection.receive(kPatience);
    size_t answered = 0;
    for (size_t at = replies.find("HTTP/1.1 200 OK"); at != std::string::npos;
         at = replies.find("HTTP/1.1 200 OK", at + 1)) {
      ++answered;
    }
    EXPECT_EQ(answered, 2u) << replies;
    EXPECT_TRUE(replies.ends_with("\r\n\r\nok")) << replies;
  }
}

// Every worker held by a connection that sends nothing more: a new one is served all the
// same.
TEST_F(GuardedServerTest, ServesANewConnectionWhileEveryWorkerIsHeld) {
  std::vector<std::unique_ptr<RawConnection>> held;
  for (size_t i = 0; i < 2 * kShortLimits.workers; ++i) {
    held.push_back(std::make_unique<RawConnection>(port_));
    held.back()->send("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\n1");
  }
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(30s);
  auto got = client.Get("/x");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body, "ok");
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
