// HttpClient: one connection pool that carries requests to the server over HTTP/1.1.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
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
};

enum class HttpMethod { kGet, kPost, kPut, kDelete };

// Which address schemes a client accepts; any other address is refused before a
// connection is made.
enum class AcceptedSchemes { kHttpsOnly, kHttpAndHttps };

struct HttpRequest {
  HttpMethod method = HttpMethod::kGet;
  // May carry a token in its query, so it is never logged and never put into error texts.
  std::string url;
  // Whole header lines ("Name: value"); they may hold a bearer token, hence wiped.
  std::vector<SecretText> headers;
  // Sent with `Content-Type: content_type` for POST and PUT; GET and DELETE send no body.
  std::string content_type;
  std::string body;
};

struct HttpReply {
  uint16_t status = 0;
  std::string body;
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

  // The reply's status and whole body whatever the status; a network error when no
  // complete reply arrives.
  std::expected<HttpReply, TransportError> send(const HttpRequest& request);

 private:
  struct Pool;
  explicit HttpClient(std::unique_ptr<Pool> pool);

  std::unique_ptr<Pool> pool_;
};

}  // namespace vova::client
