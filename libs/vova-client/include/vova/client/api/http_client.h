// HttpClient: one connection pool that carries requests to the server over HTTP/1.1.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vova/client/state/secret_text.h"
#include "vova/client/api/transport_error.h"

namespace vova::client {

// Settings that only tests change; the program always uses the defaults.
struct TransportOptions {
  // From the start of connecting until the whole reply has been read.
  std::chrono::milliseconds request_timeout = std::chrono::seconds(600);
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(15);
  // PEM certificates trusted beside the compiled-in roots (the test server's CA).
  std::string extra_roots_pem;
  // A longer reply fails as a network error instead of growing memory without end.
  size_t max_reply_bytes = size_t{256} << 20;
  // Once set to true (the program is closing), no request starts and a request in progress
  // fails at libcurl's next progress report: as bytes move, and about once a second while
  // the connection is idle.
  std::shared_ptr<const std::atomic<bool>> cancel;
};

enum class HttpMethod { kGet, kPost, kPut, kDelete };

// Which address schemes a client accepts; any other address is refused before a
// connection is made.
enum class AcceptedSchemes { kHttpsOnly, kHttpAndHttps };

// A request body produced piece by piece instead of held whole: `length` bytes in all,
// `read` filling at most the given room and returning how many it wrote (0 only at the
// end), or nullopt to abort the request.
struct BodySource {
  uint64_t length = 0;
  std::function<std::optional<size_t>(std::span<char>)> read;
};

// Where a streamed reply body goes. `begin` learns the status and announced length before
// the first body byte (or at the end for an empty body); `write` takes each piece as it
// arrives. Either returning false aborts the transfer; the stream keeps its own reason.
class ReplyStream {
 public:
  virtual ~ReplyStream() = default;
  virtual bool begin(uint16_t status, std::optional<uint64_t> content_length) = 0;
  virtual bool write(std::span<const char> piece) = 0;
};

struct HttpRequest {
  HttpMethod method = HttpMethod::kGet;
  // May carry a token in its query, so it is never logged and never put into error texts.
  std::string url;
  // Whole header lines ("Name: value"); they may hold a bearer token, hence wiped.
  std::vector<SecretText> headers;
  // Sent with `Content-Type: content_type` for POST and PUT; GET and DELETE send no body.
  std::string content_type;
  std::string body;
  // In place of `body` when set (POST and PUT only): streamed, never copied whole.
  BodySource* body_source = nullptr;
  // When set the reply body goes there, without the reply size cap, and HttpReply.body
  // stays empty.
  ReplyStream* reply_stream = nullptr;
};

struct HttpReply {
  uint16_t status = 0;
  std::string body;
  // The Content-Length the reply announced, if any.
  std::optional<uint64_t> content_length;
};

// TLS 1.2 or 1.3 with the compiled-in roots only (no certificate store of the machine is
// read), no ALPN so every connection speaks HTTP/1.1, redirects returned rather than
// followed (following one would carry the token to whatever host it names), the proxy of
// the environment (https_proxy, no_proxy, ...) except for a server on this machine, which
// is always reached directly, and the time-outs of TransportOptions. A header line that
// holds a line break or a NUL is refused before anything is sent.
// Requests on one client run one at a time; they share its open connections.
class HttpClient {
 public:
  static std::expected<HttpClient, TransportError> create(AcceptedSchemes schemes,
                                                          const TransportOptions& options);

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // The reply's status and whole body whatever the status (or the body handed to the
  // request's reply stream); a network error when no complete reply arrives, also when the
  // body source or the reply stream aborted the transfer.
  std::expected<HttpReply, TransportError> send(const HttpRequest& request);

 private:
  struct Pool;
  explicit HttpClient(std::unique_ptr<Pool> pool);

  std::unique_ptr<Pool> pool_;
};

}  // namespace vova::client
