#include <gtest/gtest.h>

#include <chrono>

#include "vova/client/api/path_segment.h"
#include "vova/client/api/server_address.h"
#include "vova/client/api/transport_error.h"
#include "vova/client/api/unix_time.h"

namespace vova::client {
namespace {

TEST(ServerAddress, PlainHttpOnlyForExactLoopbackHosts) {
  struct Case {
    const char* address;
    bool loopback;
  };
  const Case cases[] = {
      {"http://127.0.0.1", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.0.0.1:8080/", true},
      {"http://127.0.0.1/", true},
      {"http://localhost", true},
      {"http://localhost:1/base/path", true},
      {"http://localhost:65535", true},
      // The host must end where the rule says.
      {"http://localhost.example", false},
      {"http://localhost.example.com:80", false},
      {"http://127.0.0.1.example.com", false},
      {"http://127.0.0.10", false},
      {"http://localhostx", false},
      {"http://localhost?x=1", false},
      {"http://localhost#x", false},
      {"http://localhost\\@remote.example", false},
      // A port is digits only: otherwise "localhost:..." is a user part before another host.
      {"http://localhost:1@remote.example", false},
      {"http://127.0.0.1:8080@remote.example/", false},
      {"http://localhost:", false},
      {"http://localhost:123456", false},
      {"http://localhost:80?x", false},
      // Scheme and host exactly as written, in lower case.
      {"HTTP://127.0.0.1", false},
      {"Http://localhost", false},
      {"http://LOCALHOST", false},
      {"http:/localhost", false},
      {"http://user@localhost", false},
      {"http://127.000.000.001", false},
      {"http://2130706433", false},
      {"http://[::1]", false},
      {"https://127.0.0.1", false},
      {"http://", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_loopback_http(c.address), c.loopback) << c.address;
  }
}

TEST(ServerAddress, TrailingSlashesRemoved) {
  EXPECT_EQ(without_trailing_slashes("https://example.org///"), "https://example.org");
  EXPECT_EQ(without_trailing_slashes("https://example.org/base/"), "https://example.org/base");
  EXPECT_EQ(without_trailing_slashes("https://example.org"), "https://example.org");
  EXPECT_EQ(without_trailing_slashes("///"), "");
}

TEST(PathSegment, EscapesAllButUnreserved) {
  struct Case {
    std::string_view id;
    const char* segment;
  };
  const Case cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a/b", "a%2Fb"},
      {"a?b#c", "a%3Fb%23c"},
      {"a b+c%", "a%20b%2Bc%25"},
      {"../x", "..%2Fx"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"\xc3\xa9", "%C3%A9"},
      {std::string_view("a\0b", 3), "a%00b"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_segment(c.id), c.segment) << c.id;
  }
}

TEST(UnixTime, WholeSecondsAndZeroBefore1970) {
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  EXPECT_EQ(unix_seconds(system_clock::time_point(milliseconds(1'700'000'000'999))),
            1'700'000'000u);
  EXPECT_EQ(unix_seconds(system_clock::time_point()), 0u);
  EXPECT_EQ(unix_seconds(system_clock::time_point(milliseconds(-1))), 0u);
  EXPECT_EQ(unix_seconds(system_clock::time_point(milliseconds(-86'400'000))), 0u);
  EXPECT_GT(unix_now(), 1'700'000'000u);
}

TEST(TransportError, DisplayTexts) {
  EXPECT_EQ(TransportError::server(404, "unknown").message(), "server error 404: unknown");
  EXPECT_EQ(TransportError::server(500, "x").message(), "server error 500: x");
  EXPECT_EQ(TransportError::network("bad challenge").message(), "network: bad challenge");
}

}  // namespace
}  // namespace vova::client
