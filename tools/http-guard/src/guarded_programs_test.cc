// The two programs behind the guard, the development bridge and the local test server,
// started as a user starts them and attacked from localhost as any local process can: each
// attack is refused or cut, the program's memory stays where it was, and a normal request
// is still answered. The waits are bounds for a loaded machine, several times the limits.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "testing/child_program.h"
#include "testing/raw_connection.h"
#include "vova/testing/build_paths.h"

namespace vova::http_guard {
namespace {

using namespace std::chrono_literals;
using testing::ChildProgram;
using testing::kResidentMemoryCounts;
using testing::RawConnection;

// Past the program's head limit (5 s) or its body wait (10 s) with room for a loaded machine.
constexpr auto kProgramPatience = 40s;

// A program as started, with what a normal request of its page looks like.
class Program {
 public:
  virtual ~Program() = default;
  virtual int port() const = 0;
  virtual const ChildProgram& process() const = 0;
  // A route that takes a POST body, and its body limit.
  virtual std::string post_target() const = 0;
  virtual uint64_t max_body() const = 0;
  // A normal request's status, answered with `client`.
  virtual int normal_request(httplib::Client& client) const = 0;

  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n"; }
};

class Bridge final : public Program {
 public:
  Bridge() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vova-guard-XXXXXX").string();
    data_ = ::mkdtemp(pattern.data());
    process_ = std::make_unique<ChildProgram>(vova::testing::kDevBridgeProgram,
                                              std::vector<std::string>{"--port", "0"},
                                              std::vector<std::string>{"XDG_DATA_HOME=" + data_.string()});
    const std::string& line = process_->first_line();
    const size_t token_at = line.find("devbridge=");
    const size_t port_at = line.find("&bridge=");
    if (token_at == std::string::npos || port_at == std::string::npos) return;
    token_ = line.substr(token_at + 10, port_at - token_at - 10);
    port_ = std::stoi(line.substr(port_at + 8));
  }
  ~Bridge() override {
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(data_, ignored);
  }

  int port() const override { return port_; }
  const ChildProgram& process() const override { return *process_; }
  std::string post_target() const override { return "/rpc/status"; }
  uint64_t max_body() const override { return uint64_t{4} << 20; }
  int normal_request(httplib::Client& client) const override {
    return status(client, "{}");
  }

  // A status call with `body` as its arguments; 0 when no answer came.
  int status(httplib::Client& client, const std::string& body) const {
    auto reply = client.Post(post_target(), {{"Authorization", "Bearer " + token_}}, body, "application/json");
    return reply ? reply->status : 0;
  }

 private:
  std::filesystem::path data_;
  std::unique_ptr<ChildProgram> process_;
  std::string token_;
  int port_ = 0;
};

class TestServer final : public Program {
 public:
  TestServer()
      : process_(vova::testing::kTestServerProgram, std::vector<std::string>{"--http"}) {
    const std::string& line = process_.first_line();
    if (line.starts_with("listening on http://127.0.0.1:")) port_ = std::stoi(line.substr(line.rfind(':') + 1));
  }

  int port() const override { return port_; }
  const ChildProgram& process() const override { return process_; }
  std::string post_target() const override { return "/api/v1/prekeys"; }
  uint64_t max_body() const override { return uint64_t{16} << 20; }
  // Without a release the page's version file is missing: an answer all the same.
  int normal_request(httplib::Client& client) const override {
    auto reply = client.Get("/version.json");
    return reply ? reply->status : 0;
  }

 private:
  ChildProgram process_;
  int port_ = 0;
};

enum class Which { kBridge, kTestServer };

class GuardedProgramTest : public ::testing::TestWithParam<Which> {
 protected:
  void SetUp() override {
    if (GetParam() == Which::kBridge) {
      program_ = std::make_unique<Bridge>();
    } else {
      program_ = std::make_unique<TestServer>();
    }
    ASSERT_GT(program_->port(), 0);
  }

  std::unique_ptr<httplib::Client> client() const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", program_->port());
    client->set_read_timeout(60s);
    client->set_write_timeout(60s);
    return client;
  }
  int normal_status() const { return GetParam() == Which::kBridge ? 200 : 404; }

  std::unique_ptr<Program> program_;
};

TEST_P(GuardedProgramTest, RefusesOrCutsEachAttackAndKeepsItsMemory) {
  const Program& p = *program_;
  const std::string post = "POST " + p.post_target() + " HTTP/1.1\r\n" + p.host();
  const std::string get = "GET /version.json HTTP/1.1\r\n" + p.host() + "\r\n";
  const std::string megabyte(1 << 20, 'x');
  struct Case {
    const char* what;
    std::string sent;
    int status;            // 0: no answer, only the close
    size_t then_megabytes;  // sent after it, of which the program must refuse some
    bool trickle;           // then one more byte every 200 ms until the program closes
  };
  const Case cases[] = {
      {"a body without a length, read to the end", post + "\r\n", 411, 64, false},
      {"a refused body carrying a request, continue expected",
       post + "Expect: 100-continue\r\nContent-Length: " + std::to_string(p.max_body() + 1) + "\r\n\r\n" + get,
       413, 0, false},
      {"a head of bare LF lines with a long line", post.substr(0, post.size() - 2) + "\n\n", 0, 64, false},
      {"a head of bare LF lines that trickles", post.substr(0, post.size() - 2) + "\n\n", 0, 0, true},
      {"a body dripped a byte at a time", post + "Content-Length: 1000\r\n\r\n", 0, 0, true},
      {"two different lengths", post + "Content-Length: 3\r\nContent-Length: 30\r\n\r\nabc" + get, 400, 0, false},
  };
  const long before = p.process().resident_kib();
  for (const Case& c : cases) {
    RawConnection connection(p.port());
    ASSERT_TRUE(connection.connected()) << c.what;
    connection.send(c.sent);
    if (c.then_megabytes > 0) {
      EXPECT_LT(connection.send_repeated(megabyte, c.then_megabytes), c.then_megabytes << 20) << c.what;
    }
    const auto started = std::chrono::steady_clock::now();
    while (c.trickle && !connection.closed() && std::chrono::steady_clock::now() - started < kProgramPatience) {
      connection.send("x");
      connection.receive(200ms);
    }
    const std::string replies = connection.receive(kProgramPatience);
    EXPECT_TRUE(connection.closed()) << c.what;
    if (c.status != 0) {
      EXPECT_TRUE(replies.starts_with("HTTP/1.1 " + std::to_string(c.status))) << c.what << ": " << replies;
      // One answer, which tells that the connection ends: the bytes after the refused
      // request are never taken for one of their own.
      EXPECT_EQ(replies.find("HTTP/1.1", 1), std::string::npos) << c.what << ": " << replies;
      EXPECT_NE(replies.find("Connection: close\r\n"), std::string::npos) << c.what;
    }
    ASSERT_TRUE(p.process().running()) << c.what;
  }
  constexpr long kBoundKib = 32 * 1024;
  if (kResidentMemoryCounts) {
    EXPECT_LT(p.process().resident_kib() - before, kBoundKib);
  }
  EXPECT_EQ(program_->normal_request(*client()), normal_status());
}

// Each slow connection holds a worker while it waits for its body; a page's request comes
// after all of them and is answered all the same.
TEST_P(GuardedProgramTest, AnswersWhileSlowConnectionsAreOpen) {
  const Program& p = *program_;
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 128; ++i) {
    slow.push_back(std::make_unique<RawConnection>(p.port()));
    ASSERT_TRUE(slow.back()->connected());
    slow.back()->send("POST " + p.post_target() + " HTTP/1.1\r\n" + p.host() + "Content-Length: 1000\r\n\r\nx");
  }
  EXPECT_EQ(program_->normal_request(*client()), normal_status());
}

INSTANTIATE_TEST_SUITE_P(Programs, GuardedProgramTest,
                         ::testing::Values(Which::kBridge, Which::kTestServer),
                         [](const ::testing::TestParamInfo<Which>& which) {
                           return std::string(which.param == Which::kBridge ? "Bridge" : "TestServer");
                         });

// A burst of status calls whose arguments are half a million one-character strings, each
// within the body limit: refused before they are parsed, and what their bodies took is
// given back after them. More calls than workers: one whose sender falls silent for a
// while (on a loaded machine) may be closed to make room for the next, as a slow one is.
TEST(GuardedBridgeTest, ABurstOfCostlyArgumentsLeavesLittleBehind) {
  Bridge bridge;
  ASSERT_GT(bridge.port(), 0);
  std::string body = "[\"a\"";
  for (int i = 1; i < 570'000; ++i) body += ",\"a\"";
  body += "]";
  ASSERT_LT(body.size(), bridge.max_body());
  std::vector<int> statuses(100);
  std::vector<std::thread> callers;
  for (size_t i = 0; i < statuses.size(); ++i) {
    callers.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", bridge.port());
      client.set_read_timeout(120s);
      client.set_write_timeout(120s);
      statuses[i] = bridge.status(client, body);
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (int status : statuses) EXPECT_TRUE(status == 413 || status == 0) << status;
  EXPECT_GT(std::ranges::count(statuses, 413), 0);
  constexpr long kBoundKib = 256 * 1024;
  if (kResidentMemoryCounts) {
    EXPECT_LT(bridge.process().resident_kib(), kBoundKib);
  }
}

// The test server's TLS mode has none of this guard: its help says it is for tests.
TEST(GuardedTestServerTest, HelpSaysTheTlsModeIsForTestsOnly) {
  FILE* help = ::popen((std::string(vova::testing::kTestServerProgram) + " --help").c_str(), "r");
  ASSERT_NE(help, nullptr);
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof(buffer), help) != nullptr) text += buffer;
  EXPECT_EQ(::pclose(help), 0);
  EXPECT_NE(text.find("TLS"), std::string::npos) << text;
  EXPECT_NE(text.find("tests only"), std::string::npos) << text;
}

}  // namespace
}  // namespace vova::http_guard
