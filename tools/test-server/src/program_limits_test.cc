// vova-test-server as the run command starts it (plain HTTP, a data folder), attacked from
// localhost as any local process can: bodies it must not hold, a folder left open to
// others, a page asking for the version file of a release that is not offered.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <httplib.h>

#include "keystore/test_support.h"
#include "testing/child_program.h"
#include "testing/raw_connection.h"
#include "vova/test_server/test_server.h"
#include "vova/testing/build_paths.h"

namespace vova::test_server {
namespace {

using namespace std::chrono_literals;
using http_guard::testing::ChildProgram;
using http_guard::testing::kResidentMemoryCounts;
using http_guard::testing::RawConnection;

class ServerProgramTest : public ::testing::Test {
 protected:
  void start() {
    program_.reset();
    program_ = std::make_unique<ChildProgram>(
        vova::testing::kTestServerProgram, std::vector<std::string>{"--http", "--data", data_dir().string()});
    const std::string& line = program_->first_line();
    ASSERT_TRUE(line.starts_with("listening on http://127.0.0.1:")) << line;
    port_ = std::stoi(line.substr(line.rfind(':') + 1));
  }
  std::filesystem::path data_dir() const { return scratch_.path() / "data"; }

  client::testing::ScratchDir scratch_;
  std::unique_ptr<ChildProgram> program_;
  int port_ = 0;
};

// Each body is read, refused (no token) and dropped: none stays in a request log. The
// first 300 fill the allocator's caches of the server's workers (about 90 MiB); 300 more
// must then leave its memory flat, where a log would keep 300 MiB of them.
TEST_F(ServerProgramTest, RefusedBodiesLeaveItsMemoryFlat) {
  start();
  constexpr long kBoundKib = 32 * 1024;
  httplib::Client client("127.0.0.1", port_);
  const std::string body(1 << 20, 'x');
  const auto send_refused = [&] {
    for (int i = 0; i < 300; ++i) {
      auto refused = client.Post("/api/v1/prekeys", body, "application/json");
      ASSERT_TRUE(refused);
      ASSERT_EQ(refused->status, 401);
    }
  };
  send_refused();
  const long before = program_->resident_kib();
  send_refused();
  if (kResidentMemoryCounts) EXPECT_LT(program_->resident_kib() - before, kBoundKib);
}

// Larger than any blob part: refused from the head, before a byte of the body is sent.
TEST_F(ServerProgramTest, LargeBodiesAreRefusedBeforeTheyAreRead) {
  start();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  for (uint64_t length : {kMaxRequestBodyBytes + 1, uint64_t{1} << 30, ~uint64_t{0}}) {
    RawConnection connection(port_);
    connection.send("PUT /api/v1/blobs/b/parts/0 HTTP/1.1\r\n" + host +
                    "Content-Length: " + std::to_string(length) + "\r\n\r\n");
    EXPECT_EQ(connection.status(10s), 413) << length;
  }
  RawConnection chunked(port_);
  chunked.send("POST /api/v1/prekeys HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n");
  EXPECT_EQ(chunked.status(10s), 411);

  // 48 MiB sent after the head of a 1 GiB body leave its memory where it was.
  constexpr long kBoundKib = 16 * 1024;
  const long before = program_->resident_kib();
  RawConnection connection(port_);
  connection.send("POST /api/v1/prekeys HTTP/1.1\r\n" + host + "Content-Length: 1073741824\r\n\r\n");
  EXPECT_LT(connection.send_repeated(std::string(1 << 20, 'x'), 48), size_t{48} << 20);
  if (kResidentMemoryCounts) EXPECT_LT(program_->resident_kib() - before, kBoundKib);
}

TEST_F(ServerProgramTest, ClosesItsDataFolderToOthersAtEveryStart) {
  start();
  program_.reset();
  namespace fs = std::filesystem;
  fs::permissions(data_dir(), fs::perms(0755));
  fs::permissions(data_dir() / "blobs", fs::perms(0755));
  fs::permissions(data_dir() / "state.sqlite", fs::perms(0644));
  start();
  EXPECT_EQ(fs::status(data_dir()).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(data_dir() / "blobs").permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(data_dir() / "state.sqlite").permissions(), fs::perms(0600));
}

// The page asks at every start; without a release it must read "none", not a
// cross-origin failure.
TEST_F(ServerProgramTest, VersionFileWithoutAReleaseIsMissingForThePage) {
  start();
  httplib::Client client("127.0.0.1", port_);
  for (const char* page : {"vova://app", "http://127.0.0.1:1420"}) {
    auto version = client.Get("/version.json", {{"Origin", page}});
    ASSERT_TRUE(version) << page;
    EXPECT_EQ(version->status, 404) << page;
    EXPECT_EQ(version->get_header_value("Access-Control-Allow-Origin"), page);
    EXPECT_EQ(version->get_header_value("Vary"), "Origin");
  }
  auto other = client.Get("/version.json", {{"Origin", "https://elsewhere.test"}});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
  EXPECT_FALSE(other->has_header("Access-Control-Allow-Origin"));
}

}  // namespace
}  // namespace vova::test_server
