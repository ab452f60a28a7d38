// ApiTransport against the project's test server over real TLS (and plain HTTP for the
// loopback rule).
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "vova/client/api/api_transport.h"
#include "vova/client/api/reply_rule.h"
#include "vova/test_server/test_pki.h"
#include "vova/test_server/test_server.h"

namespace vova::client {
namespace {

using nlohmann::json;
using test_server::RecordedRequest;
using test_server::ServerCertificate;
using test_server::TestServer;
using test_server::TestServerOptions;
using test_server::Transport;

// Requests must reach the test server directly whatever proxy the machine names.
void clear_proxy_environment() {
  // Both spellings of each name are removed, since either one may be read when a proxy is chosen.
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                           "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    unsetenv(name);
  }
}

// The routes the transport's tests need, under the API prefix and, for blobs, outside it.
void add_probe_routes(TestServer& server) {
  // The echo route exists for each method. It answers with the method and the parsed body, or null
  // when no body was sent.
  for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
    server.route(method, "/api/v1/echo", [](const httplib::Request& req, httplib::Response& res) {
      json body = nullptr;
      if (!req.body.empty()) {
        auto parsed = test_server::json_body(req, res);
        // When the body does not parse, the handler returns and leaves res as json_body set it.
        if (!parsed) return;
        body = *parsed;
      }
      test_server::reply_json(res, 200, {{"method", req.method}, {"body", body}});
    });
  }
  server.route("GET", "/api/v1/private",
               [&server](const httplib::Request& req, httplib::Response& res) {
                 // authorize writes the refusal itself; the reply-rule test expects 401 with
                 // "unauthorized" for an unknown token.
                 if (auto subject = server.authorize(req, res)) {
                   test_server::reply_json(res, 200, {{"subject", *subject}});
                 }
               });
  server.route("GET", R"(/api/v1/empty/(\d+))",
               [](const httplib::Request& req, httplib::Response& res) {
                 // The status comes from the path, so for example "/empty/204" answers 204 with no
                 // body.
                 res.status = std::stoi(req.matches[1]);
               });
  server.route("GET", "/api/v1/error-text", [](const httplib::Request&, httplib::Response& res) {
    test_server::reply_error(res, 500, "x");
  });
  server.route("GET", "/api/v1/error-number",
               [](const httplib::Request&, httplib::Response& res) {
                 // Here the "error" field is a number rather than text; the reply-rule test
                 // expects "unknown" as the message.
                 test_server::reply_json(res, 500, {{"error", 5}});
               });
  server.route("GET", "/api/v1/html", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    // The body holds an error object, but it is sent as HTML; the reply-rule test expects
    // "unknown" all the same.
    res.set_content("<html><body>{\"error\": \"x\"}</body></html>", "text/html");
  });
  server.route("GET", "/api/v1/two-values", [](const httplib::Request&, httplib::Response& res) {
    // Two JSON values in one body are treated as undecodable; the first value is not taken.
    res.set_content("{} {}", "application/json");
  });
  server.route("GET", "/api/v1/redirect", [](const httplib::Request&, httplib::Response& res) {
    // The reply-rule test expects a 302 result and exactly one request, so the redirect is not
    // followed.
    res.set_redirect("/api/v1/echo");
  });
  server.route("GET", "/api/v1/hang", [&server](const httplib::Request&, httplib::Response&) {
    // hold keeps this handler from answering until release_held is called, which gives the
    // time-out and cancel tests a request that never ends by itself.
    server.hold();
  });
  // The blob store is shared between the PUT and GET handlers through a shared pointer, so it
  // outlives this function.
  auto blobs = std::make_shared<std::map<std::string, std::string>>();
  // The blob routes sit outside "/api/v1", so only send_direct reaches them.
  server.route("PUT", "/blobs/(.+)", [blobs](const httplib::Request& req, httplib::Response& res) {
    (*blobs)[req.matches[1]] = req.body;
    test_server::reply_json(res, 200, {{"stored", req.body.size()}});
  });
  server.route("GET", "/blobs/(.+)", [blobs](const httplib::Request& req, httplib::Response& res) {
    auto found = blobs->find(req.matches[1]);
    if (found == blobs->end()) return test_server::reply_error(res, 404, "no blob");
    res.set_content(found->second, "application/octet-stream");
  });
}

TransportOptions trusting(std::string_view roots_pem) {
  TransportOptions options;
  // The test CA root is added, so the transport can verify the test server's certificate.
  options.extra_roots_pem = roots_pem;
  return options;
}

class ApiTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_proxy_environment();
    add_probe_routes(server_);
    ASSERT_TRUE(server_.start());
    // "//" is appended to show that trailing slashes are trimmed; the logged targets are still
    // "/api/v1/echo".
    auto made = ApiTransport::create(server_.origin() + "//", trusting(test_server::kTestCaPem));
    ASSERT_TRUE(made) << made.error().message();
    api_.emplace(std::move(*made));
  }

  // Declared before the client so that the client closes its connections first.
  TestServer server_;
  // The transport is held in an optional because create returns it inside an expected and the type
  // has no default state.
  std::optional<ApiTransport> api_;
};

TEST_F(ApiTransportTest, BearerTokenOnlyWhileHeld) {
  api_->set_token("token-1");
  // JSON objects keep their keys in sorted order, so the body is sent as {"a":"x","b":1}, as the
  // log check below expects.
  auto reply = api_->post_json("/echo", json{{"b", 1}, {"a", "x"}});
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(*reply, (json{{"method", "POST"}, {"body", {{"a", "x"}, {"b", 1}}}}));

  // Clearing the token means that the very next request carries no Authorization header.
  api_->set_token(std::nullopt);
  ASSERT_TRUE(api_->get_json("/echo"));

  auto log = server_.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].target, "/api/v1/echo");
  EXPECT_EQ(log[0].header("authorization"), "Bearer token-1");
  EXPECT_EQ(log[0].header("content-type"), "application/json");
  EXPECT_EQ(log[0].body, R"({"a":"x","b":1})");
  EXPECT_EQ(log[1].method, "GET");
  EXPECT_EQ(log[1].header("authorization"), std::nullopt);
  EXPECT_EQ(log[1].header("content-type"), std::nullopt);
  EXPECT_EQ(log[1].body, "");
}

TEST_F(ApiTransportTest, HeaderValueThatSpansLinesIsNeverSent) {
  // Each token holds a CR, an LF or a NUL byte. The request is refused before sending, and the
  // server's log stays empty.
  for (const std::string& token : {std::string("a\r\nX-Injected: yes"), std::string("a\nb"),
                                   std::string("a\0b", 3)}) {
    api_->set_token(token);
    auto reply = api_->get_json("/echo");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), TransportError::network("header value spans lines"));
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ApiTransportTest, EachOperationSendsItsMethod) {
  api_->set_token("token-1");
  EXPECT_EQ(api_->get_json("/echo").value()["method"], "GET");
  EXPECT_EQ(api_->post_json("/echo", json::object()).value()["method"], "POST");
  EXPECT_EQ(api_->put_json("/echo", json::array()).value()["method"], "PUT");
  EXPECT_EQ(api_->delete_json("/echo").value()["method"], "DELETE");
  auto log = server_.requests();
  ASSERT_EQ(log.size(), 4u);
  // The PUT of an empty array sends "[]", while the DELETE sends no body at all.
  EXPECT_EQ(log[2].body, "[]");
  EXPECT_EQ(log[3].body, "");
  for (const RecordedRequest& request : log) {
    EXPECT_EQ(request.header("authorization"), "Bearer token-1") << request.method;
  }
}

TEST_F(ApiTransportTest, BlobRequestsNeverCarryTheToken) {
  api_->set_token("token-1");
  // The explicit length keeps the embedded NUL byte, so the test shows that binary bodies pass
  // direct requests intact.
  std::string bytes("\x00\x01\xff part", 8);
  HttpRequest put{.method = HttpMethod::kPut, .url = server_.origin() + "/blobs/b1",
                  .headers = {}, .content_type = "application/octet-stream", .body = bytes};
  // send_direct uses the direct client, so no Authorization line is added even while a token is
  // held.
  auto stored = api_->send_direct(put);
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(stored->status, 200);

  auto fetched = api_->send_direct({.method = HttpMethod::kGet,
                                    .url = server_.origin() + "/blobs/b1", .headers = {},
                                    .content_type = {}, .body = {}});
  ASSERT_TRUE(fetched) << fetched.error().message();
  EXPECT_EQ(fetched->body, bytes);

  auto log = server_.requests();
  ASSERT_EQ(log.size(), 2u);
  for (const RecordedRequest& request : log) {
    EXPECT_EQ(request.header("authorization"), std::nullopt) << request.method;
  }
}

// Each reply is judged by the reply rule, and no reply leads to a second request.
TEST_F(ApiTransportTest, ReplyRule) {
  struct Case {
    const char* path;
    std::optional<TransportError> error;  // nullopt: a JSON value
  };
  // Network-kind cases are compared only by the message prefix, and their empty text is unused.
  // Server-kind cases are compared whole, status and message.
  const Case cases[] = {
      {"/echo", std::nullopt},
      {"/empty/200", TransportError::network("")},
      {"/empty/204", TransportError::network("")},
      {"/two-values", TransportError::network("")},
      {"/error-text", TransportError::server(500, "x")},
      {"/empty/500", TransportError::server(500, "unknown")},
      {"/error-number", TransportError::server(500, "unknown")},
      {"/html", TransportError::server(500, "unknown")},
      {"/private", TransportError::server(401, "unauthorized")},
      {"/redirect", TransportError::server(302, "unknown")},
      {"/no-such-route", TransportError::server(404, "unknown")},
  };
  api_->set_token("unknown-token");
  size_t sent = 0;
  for (const Case& c : cases) {
    auto reply = api_->get_json(c.path);
    // The request count rises by exactly one for each case, so no reply leads to a retry or to
    // following a redirect.
    EXPECT_EQ(server_.requests().size(), ++sent) << c.path;
    if (!c.error) {
      EXPECT_TRUE(reply) << c.path << ": " << reply.error().message();
      continue;
    }
    ASSERT_FALSE(reply) << c.path;
    EXPECT_EQ(reply.error().kind, c.error->kind) << c.path;
    if (c.error->kind == TransportError::Kind::kServer) {
      EXPECT_EQ(reply.error(), *c.error) << c.path;
    } else {
      EXPECT_TRUE(reply.error().message().starts_with("network: error decoding response body"))
          << c.path << ": " << reply.error().message();
    }
  }
}

TEST_F(ApiTransportTest, KnownTokenPassesTheStrictServer) {
  // add_token registers the token for the subject "device-2", which "/private" echoes back.
  server_.add_token("token-2", "device-2");
  api_->set_token("token-2");
  auto reply = api_->get_json("/private");
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ((*reply)["subject"], "device-2");
}

TEST_F(ApiTransportTest, ServerThatNeverAnswersTimesOut) {
  TransportOptions options = trusting(test_server::kTestCaPem);
  // A 400 ms limit; the test requires a wait of at least that long and well under 5 s.
  options.request_timeout = std::chrono::milliseconds(400);
  auto api = ApiTransport::create(server_.origin(), options);
  ASSERT_TRUE(api);
  auto start = std::chrono::steady_clock::now();
  auto reply = api->get_json("/hang");
  auto waited = std::chrono::steady_clock::now() - start;
  // The hold is released only after timing, so the server's handler can end before the server
  // stops.
  server_.release_held();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, TransportError::Kind::kNetwork);
  EXPECT_GE(waited, std::chrono::milliseconds(400));
  EXPECT_LT(waited, std::chrono::seconds(5));
}

// Closing the program sets the cancel flag: a request held by the server stops long before
// its time-out, and no later request is sent.
TEST_F(ApiTransportTest, CancelFlagStopsAHeldRequestAndEveryLaterOne) {
  TransportOptions options = trusting(test_server::kTestCaPem);
  // The 30 s time-out is far beyond the test, so only the cancel flag can end the request in time.
  options.request_timeout = std::chrono::seconds(30);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  options.cancel = cancel;
  auto api = ApiTransport::create(server_.origin(), options);
  ASSERT_TRUE(api);
  // The flag is set after 300 ms, while get_json is blocked on the held request.
  std::thread closer([cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel->store(true);
  });
  auto reply = api->get_json("/hang");
  closer.join();
  server_.release_held();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), TransportError::network("cancelled"));
  const size_t seen = server_.requests().size();
  // Once set, the flag stops later requests before sending, which leaves the server's count
  // unchanged.
  EXPECT_EQ(api->post_json("/echo", json{{"a", 1}}).error(), TransportError::network("cancelled"));
  EXPECT_EQ(server_.requests().size(), seen);
}

TEST_F(ApiTransportTest, ReplyLongerThanTheLimitIsRefused) {
  TransportOptions options = trusting(test_server::kTestCaPem);
  // A 16-byte limit is smaller than the echo reply, so the whole reply is refused as too long.
  options.max_reply_bytes = 16;
  auto api = ApiTransport::create(server_.origin(), options);
  ASSERT_TRUE(api);
  auto reply = api->post_json("/echo", json{{"long enough", "to pass the limit"}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), TransportError::unusable_reply(ReplyFault::kTooLong, "reply body too long"));
}

// Collects a streamed reply, as a download's file would.
class CollectingStream final : public ReplyStream {
 public:
  // begin receives the status and the announced length, if there is one; returning true lets the
  // transfer go on.
  bool begin(uint16_t status, std::optional<uint64_t> length) override {
    status_ = status;
    length_ = length;
    return true;
  }
  // Pieces are appended in order, so body_ ends up as the whole reply.
  bool write(std::span<const char> piece) override {
    body_.append(piece.data(), piece.size());
    return true;
  }
  uint16_t status_ = 0;
  std::optional<uint64_t> length_;
  std::string body_;
};

TEST_F(ApiTransportTest, StreamedBodiesPassTheReplyLimitOnlyWhenStreamed) {
  TransportOptions options = trusting(test_server::kTestCaPem);
  options.max_reply_bytes = 64;  // room for the PUT's JSON reply, not for the blob
  auto api = ApiTransport::create(server_.origin(), options);
  ASSERT_TRUE(api);
  const std::string blob(100000, 'z');
  // The source announces its total size and fills each offered buffer with the next bytes. sent
  // records how far it has got, and n becomes 0 once all bytes are copied.
  BodySource source{blob.size(), [&, sent = size_t{0}](std::span<char> room) mutable {
                      const size_t n = std::min(room.size(), blob.size() - sent);
                      std::copy_n(blob.data() + sent, n, room.data());
                      sent += n;
                      return std::optional<size_t>(n);
                    }};
  HttpRequest put{.method = HttpMethod::kPut, .url = server_.origin() + "/blobs/b", .headers = {},
                  .content_type = {}, .body = {}, .body_source = &source};
  auto stored = api->send_direct(put);
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(stored->status, 200);
  // The 100000-byte upload passes, since the limit applies to reply bodies and the PUT's JSON
  // reply fits in 64 bytes.
  EXPECT_EQ(server_.requests().back().body, blob);

  CollectingStream stream;
  HttpRequest get{.method = HttpMethod::kGet, .url = server_.origin() + "/blobs/b", .headers = {},
                  .content_type = {}, .body = {}, .reply_stream = &stream};
  // A streamed reply goes to the stream rather than a buffer, so the 64-byte limit does not refuse
  // it, and content_length still reports the full size.
  auto fetched = api->send_direct(get);
  ASSERT_TRUE(fetched) << fetched.error().message();
  EXPECT_EQ(stream.status_, 200);
  EXPECT_EQ(stream.length_, blob.size());
  EXPECT_EQ(fetched->content_length, blob.size());
  EXPECT_EQ(stream.body_, blob);

  // The same GET without a stream is buffered, and the limit refuses it.
  get.reply_stream = nullptr;
  EXPECT_EQ(api->send_direct(get).error(),
            TransportError::unusable_reply(ReplyFault::kTooLong, "reply body too long"));
}

TEST_F(ApiTransportTest, DirectAddressesOtherThanHttpAreRefusedUnsent) {
  // Each address fails the scheme check before any client is used, so the server logs nothing.
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "/blobs/b"}) {
    HttpRequest request{.method = HttpMethod::kGet, .url = url, .headers = {}, .content_type = {},
                        .body = {}};
    EXPECT_FALSE(api_->send_direct(request)) << url;
  }
  EXPECT_TRUE(server_.requests().empty());
  // The check ignores case, so an upper-case scheme is accepted.
  EXPECT_TRUE(is_http_address("HTTPS://example.org/x"));
}

TEST_F(ApiTransportTest, NoAlpnOffered) {
  // The transport's TLS handshake offers no ALPN protocols, so the server records an empty list.
  ASSERT_TRUE(api_->get_json("/echo"));
  auto log = server_.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].alpn_offered.empty());

  // The server does see an offer when a client makes one.
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  std::string url = server_.origin() + "/api/v1/echo";
  // CURL_BLOB_COPY makes libcurl keep its own copy of the PEM; the const_cast only satisfies the
  // field's non-const pointer type.
  curl_blob ca{const_cast<char*>(test_server::kTestCaPem.data()), test_server::kTestCaPem.size(),
               CURL_BLOB_COPY};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &ca);
  // Forcing HTTP/1.1 makes libcurl offer "http/1.1" as its only ALPN protocol, which the server
  // then records.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});
  // The body is discarded. Returning the full size tells libcurl that every byte was taken, so the
  // transfer does not fail.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) {
    return size * count;
  });
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  curl_easy_cleanup(curl);
  log = server_.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].alpn_offered, std::vector<std::string>{"http/1.1"});
}

TEST(ApiTransportTls, RefusesServersItCannotVerify) {
  clear_proxy_environment();
  struct Case {
    const char* name;
    ServerCertificate certificate;
    std::string_view client_roots;
  };
  // Each case leaves either the certificate chain or the host name unverifiable, so the handshake
  // fails before any request reaches the server.
  const Case cases[] = {
      {"root from another CA", ServerCertificate::kLoopback, test_server::kOtherCaPem},
      {"no test root at all", ServerCertificate::kLoopback, ""},
      {"wrong host name", ServerCertificate::kWrongHost, test_server::kTestCaPem},
  };
  for (const Case& c : cases) {
    TestServer server({.transport = Transport::kTls, .certificate = c.certificate});
    add_probe_routes(server);
    ASSERT_TRUE(server.start());
    auto api = ApiTransport::create(server.origin(), trusting(c.client_roots));
    ASSERT_TRUE(api);
    auto reply = api->get_json("/echo");
    ASSERT_FALSE(reply) << c.name;
    EXPECT_EQ(reply.error().kind, TransportError::Kind::kNetwork) << c.name;
    EXPECT_TRUE(server.requests().empty()) << c.name;
  }
}

TEST(ApiTransportLoopback, PlainHttpOnlyToExactLoopbackAddresses) {
  clear_proxy_environment();
  TestServer server({.transport = Transport::kPlainHttp});
  add_probe_routes(server);
  ASSERT_TRUE(server.start());
  const std::string port = std::to_string(server.port());

  // Only these exact loopback forms get plain HTTP, with or without a trailing slash.
  for (const std::string& address : {"http://127.0.0.1:" + port, "http://localhost:" + port + "/"}) {
    auto api = ApiTransport::create(address);
    ASSERT_TRUE(api);
    api->set_token("token-1");
    auto reply = api->get_json("/echo");
    EXPECT_TRUE(reply) << address << ": " << reply.error().message();
  }
  ASSERT_EQ(server.requests().size(), 2u);

  // Each of these reaches this very server if it is let through.
  for (const std::string& address : {
           "HTTP://127.0.0.1:" + port,
           "Http://localhost:" + port,
           "http://localhost:1@127.0.0.1:" + port,
           "http://user@127.0.0.1:" + port,
           "http://127.000.000.001:" + port,
           "http://2130706433:" + port,
           "http://127.1:" + port,
           "http://localhost.:" + port,
           "http://127.0.0.1.example.com:" + port,
           "http://localhost.example:" + port,
       }) {
    // create still succeeds, but each of these forms gets an HTTPS-only main client. The
    // plain-HTTP request fails as a network error, and the server's count stays at two.
    auto api = ApiTransport::create(address);
    ASSERT_TRUE(api) << address;
    api->set_token("token-1");
    auto reply = api->get_json("/echo");
    ASSERT_FALSE(reply) << address;
    EXPECT_EQ(reply.error().kind, TransportError::Kind::kNetwork) << address;
  }
  EXPECT_EQ(server.requests().size(), 2u);
}

// A listening socket on a free loopback port; `port` stays 0 when none could be had.
int listen_on_loopback(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port asks the system for any free port; getsockname reads back the one chosen.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // If any step fails, port stays 0 and the descriptor is returned as it is.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return fd;
  }
  port = ntohs(address.sin_port);
  return fd;
}

// A listener that stands in for a proxy: it accepts nothing, so a request sent to it
// would hang until the time-out and leave a connection waiting in its queue.
class SilentListener {
 public:
  SilentListener() : fd_(listen_on_loopback(port_)) {}
  ~SilentListener() {
    if (fd_ >= 0) close(fd_);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  uint16_t port() const { return port_; }
  bool was_contacted() const {
    // A zero time-out makes this an instant check. A connection waiting in the backlog makes the
    // listening socket readable, so contact shows without accepting it.
    pollfd waiting{.fd = fd_, .events = POLLIN, .revents = 0};
    return poll(&waiting, 1, 0) > 0;
  }

 private:
  uint16_t port_ = 0;  // before fd_: set while fd_ is initialised
  int fd_ = -1;
};

TEST(ApiTransportLoopback, LoopbackServerIsNeverReachedThroughAProxy) {
  clear_proxy_environment();
  SilentListener proxy;
  ASSERT_NE(proxy.port(), 0);
  const std::string proxy_address = "http://127.0.0.1:" + std::to_string(proxy.port());
  // Each proxy variable points at the silent listener. A loopback request that obeyed them would
  // hang there until the 5 s time-out.
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"}) {
    setenv(name, proxy_address.c_str(), 1);
  }
  TestServer server({.transport = Transport::kPlainHttp});
  add_probe_routes(server);
  ASSERT_TRUE(server.start());
  const std::string port = std::to_string(server.port());

  TransportOptions options;
  options.request_timeout = std::chrono::seconds(5);
  for (const std::string& address : {"http://127.0.0.1:" + port, "http://localhost:" + port}) {
    auto api = ApiTransport::create(address, options);
    ASSERT_TRUE(api);
    api->set_token("token-1");
    auto reply = api->get_json("/echo");
    EXPECT_TRUE(reply) << address << ": " << reply.error().message();
    // The direct client must also bypass the proxy. The missing blob answers 404 from the real
    // server, which proves the request got there.
    auto blob = api->send_direct({.method = HttpMethod::kGet, .url = address + "/blobs/none",
                                  .headers = {}, .content_type = {}, .body = {}});
    ASSERT_TRUE(blob) << address << ": " << blob.error().message();
    EXPECT_EQ(blob->status, 404) << address;
  }
  // The variables are cleared before checking, so no proxy setting leaks into later tests.
  clear_proxy_environment();
  EXPECT_FALSE(proxy.was_contacted());
  // Two requests per address, API and direct, all reached the server itself; the first carried the
  // token intact.
  ASSERT_EQ(server.requests().size(), 4u);
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer token-1");
}

// A server that closes each kept-alive connection when the next request's head arrives on
// it, unanswered and with its body unread: what a client meets when a server's idle time-out
// ends just as it reuses the connection. Each connection answers exactly one request.
class OneAnswerPerConnection {
 public:
  OneAnswerPerConnection() : fd_(listen_on_loopback(port_)) {
    // The serving thread starts only when a port was obtained.
    if (port_ != 0) thread_ = std::thread([this] { serve(); });
  }
  ~OneAnswerPerConnection() {
    // shutdown makes the accept blocked in serve fail, so the loop returns and the join can
    // finish.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  OneAnswerPerConnection(const OneAnswerPerConnection&) = delete;
  OneAnswerPerConnection& operator=(const OneAnswerPerConnection&) = delete;

  uint16_t port() const { return port_; }

 private:
  // One connection at a time: the client sends one request after another.
  void serve() {
    for (;;) {
      const int connection = accept(fd_, nullptr, nullptr);
      if (connection < 0) return;
      bool answered = false;
      std::string received;
      char buffer[65536];
      ssize_t n;
      // Bytes are collected until a head ends. The first complete request is answered, and the
      // head of any later request closes the connection.
      while ((n = recv(connection, buffer, sizeof buffer, 0)) > 0) {
        received.append(buffer, static_cast<size_t>(n));
        const size_t head_end = received.find("\r\n\r\n");
        if (head_end == std::string::npos) continue;
        // A second head on a connection already answered ends it here, unanswered and with its
        // body unread.
        if (answered) break;
        // The wait lasts until the whole body has arrived; for example, a head ending at offset
        // 100 with Content-Length 10 needs 114 bytes.
        if (received.size() < head_end + 4 + content_length(received)) continue;
        // Clearing lets the next head on this connection be found from the start of the buffer.
        received.clear();
        answered = true;
        static constexpr std::string_view kReply =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
        // MSG_NOSIGNAL makes a client that has already gone produce an error rather than SIGPIPE.
        if (send(connection, kReply.data(), kReply.size(), MSG_NOSIGNAL) < 0) break;
      }
      close(connection);
    }
  }

  // The body's length as libcurl announces it.
  static size_t content_length(const std::string& head) {
    static constexpr std::string_view kName = "\r\nContent-Length: ";
    const size_t at = head.find(kName);
    // Only this exact casing and spacing is matched, as libcurl writes it; a head without it
    // counts as having no body.
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + kName.size()));
  }

  uint16_t port_ = 0;  // before fd_: set while fd_ is initialised
  int fd_ = -1;
  std::thread thread_;
};

TEST(ApiTransportLoopback, ConnectionsClosedWhileIdleNeverWearOutTheClient) {
  clear_proxy_environment();
  OneAnswerPerConnection server;
  ASSERT_NE(server.port(), 0);
  auto api = ApiTransport::create("http://127.0.0.1:" + std::to_string(server.port()));
  ASSERT_TRUE(api);
  // Each request after the first meets a closed connection and is sent again on a new one;
  // that must hold for the tenth as for the second.
  for (int i = 0; i < 10; ++i) {
    // Ten requests in a row show that the closed-connection resends do not run out after a few.
    auto reply = api->get_json("/status");
    ASSERT_TRUE(reply) << "request " << i << ": " << reply.error().message();
  }
}

// The server closes the kept connection as each request after the first arrives: libcurl
// sends the request again itself while the close meets the head; once it meets a body sent
// after the head (above 64 KiB), the client does.
TEST(ApiTransportLoopback, RequestsMeetingAClosedKeptConnectionAreSentAgain) {
  clear_proxy_environment();
  OneAnswerPerConnection server;
  ASSERT_NE(server.port(), 0);
  auto api = ApiTransport::create("http://127.0.0.1:" + std::to_string(server.port()));
  ASSERT_TRUE(api);
  // The sizes are 10 bytes, 100 KiB and 3 MiB; the last two exceed 64 KiB, so the body follows the
  // head separately and the client must resend.
  for (size_t size : {size_t{10}, size_t{100} << 10, size_t{3} << 20}) {
    const json body = {{"data", std::string(size, 'x')}};
    // POST and PUT alternate four times at each size, so each request after the first meets a
    // connection the server closes.
    for (int i = 0; i < 4; ++i) {
      auto posted = api->post_json("/status", body);
      ASSERT_TRUE(posted) << size << " bytes, post " << i << ": " << posted.error().message();
      auto put = api->put_json("/status", body);
      ASSERT_TRUE(put) << size << " bytes, put " << i << ": " << put.error().message();
    }
  }
}

}  // namespace
}  // namespace vova::client
