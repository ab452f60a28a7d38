// vova_devbridge as a program, attacked from localhost as any local process can: deep
// arguments, large bodies and idle connections. Time bounds are generous for a loaded
// machine; each is well below what the fault it guards against took.
#include <gtest/gtest.h>

#include <thread>

#include <httplib.h>

#include "dev_bridge.h"
#include "keystore/test_support.h"
#include "testing/child_program.h"
#include "testing/raw_connection.h"
#include "vova/testing/build_paths.h"

namespace vova::desktop {
namespace {

using namespace std::chrono_literals;
using http_guard::testing::ChildProgram;
using http_guard::testing::kResidentMemoryCounts;
using http_guard::testing::RawConnection;

// The bridge on a free port with a profile folder of its own; its port and token come from
// the address it prints.
class BridgeProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = std::make_unique<ChildProgram>(
        vova::testing::kDevBridgeProgram, std::vector<std::string>{"--port", "0"},
        std::vector<std::string>{"XDG_DATA_HOME=" + data_.path().string()});
    const std::string& line = program_->first_line();
    const size_t token_at = line.find("devbridge=");
    const size_t port_at = line.find("&bridge=");
    ASSERT_NE(token_at, std::string::npos) << line;
    ASSERT_NE(port_at, std::string::npos) << line;
    token_ = line.substr(token_at + 10, port_at - token_at - 10);
    port_ = std::stoi(line.substr(port_at + 8));
  }

  // A request's head as the page sends it, with the token when `with_token`.
  std::string head(const std::string& command, uint64_t length, bool with_token = true) const {
    return "POST /rpc/" + command + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
           "\r\nContent-Type: application/json\r\n" +
           (with_token ? "Authorization: Bearer " + token_ + "\r\n" : "") +
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
  }

  httplib::Result call(const std::string& command, const std::string& body) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60);
    return client.Post("/rpc/" + command, {{"Authorization", "Bearer " + token_}}, body,
                       "application/json");
  }

  client::testing::ScratchDir data_;
  std::unique_ptr<ChildProgram> program_;
  std::string token_;
  int port_ = 0;
};

// Refused before they are parsed, as deeper than any command's arguments.
TEST_F(BridgeProgramTest, DeepArgumentsToTheOpeningCommandsAreRefused) {
  for (size_t depth : {size_t{1'000}, size_t{100'000}, size_t{1'000'000}}) {
    const std::string deep = std::string(depth, '[') + "\"secret\"" + std::string(depth, ']');
    for (const char* command : {"unlock", "create_account", "recover", "begin_enrollment"}) {
      auto reply = call(command, R"({"deep":)" + deep + "}");
      ASSERT_TRUE(reply) << command << " at depth " << depth;
      EXPECT_EQ(reply->status, 413) << command << " at depth " << depth;
      EXPECT_TRUE(Json::parse(reply->body)["error"].is_string()) << reply->body;
      ASSERT_TRUE(program_->running()) << command << " at depth " << depth;
    }
  }
}

// A refused body is refused from its head: the answer comes before a byte of it is sent.
TEST_F(BridgeProgramTest, LargeBodiesAreRefusedBeforeTheyAreRead) {
  const uint64_t limit = DevBridge::kMaxBodyBytes;
  for (uint64_t length : {limit + 1, uint64_t{16} << 20, uint64_t{1} << 30, ~uint64_t{0}}) {
    for (bool with_token : {true, false}) {
      RawConnection connection(port_);
      connection.send(head("status", length, with_token));
      EXPECT_EQ(connection.status(10s), 413) << length << (with_token ? " with" : " without") << " token";
    }
  }
  RawConnection chunked(port_);
  chunked.send("POST /rpc/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
               "\r\nTransfer-Encoding: chunked\r\n\r\n");
  EXPECT_EQ(chunked.status(10s), 411);
}

// Up to 48 MiB sent after the head of a 1 GiB body leave the bridge's memory where it was
// (within 16 MiB).
TEST_F(BridgeProgramTest, ARefusedBodyIsNotHeld) {
  constexpr long kBoundKib = 16 * 1024;
  const long before = program_->resident_kib();
  for (bool with_token : {true, false}) {
    RawConnection connection(port_);
    connection.send(head("status", uint64_t{1} << 30, with_token));
    // The bridge stops taking the bytes once it has answered.
    EXPECT_LT(connection.send_repeated(std::string(1 << 20, 'x'), 48), size_t{48} << 20);
    if (kResidentMemoryCounts) EXPECT_LT(program_->resident_kib() - before, kBoundKib);
  }
  // It still serves.
  auto status = call("status", "{}");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
}

// A request queued behind the idle connections would wait until the bridge closes one of
// them (after 3 s of silence); the bound leaves a loaded machine 2 s for one command.
TEST_F(BridgeProgramTest, IdleConnectionsDoNotDelayThePage) {
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 64; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(idle.back()->connected());
  }
  std::this_thread::sleep_for(200ms);  // all of them accepted and waiting
  const auto started = std::chrono::steady_clock::now();
  auto status = call("status", "{}");
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  EXPECT_LT(took, 2s);
  // They are closed after a while all the same.
  idle.back()->receive(15s);
  EXPECT_TRUE(idle.back()->closed());
}

}  // namespace
}  // namespace vova::desktop
