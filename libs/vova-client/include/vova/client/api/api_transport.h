// ApiTransport: the server's API under "/api/v1" with the session token, and the absolute
// blob addresses the server hands out, which never see the token.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vova/client/api/http_client.h"
#include "vova/client/state/secret_text.h"
#include "vova/client/api/transport_error.h"

namespace vova::client {

// Whether an address the server handed out starts with "http://" or "https://" (either
// case): the only schemes the blob client may follow.
bool is_http_address(std::string_view address);

class ApiTransport {
 public:
  // `server_address` must be HTTPS, or plain HTTP to this machine (is_loopback_http);
  // any other address is accepted here and every API request to it fails as a network
  // error before a connection is made. Fails only when a client cannot be set up.
  static std::expected<ApiTransport, TransportError> create(
      std::string_view server_address, const TransportOptions& options = {});

  // The server address without its trailing slashes.
  const std::string& base() const { return base_; }
  // base + "/api/v1" + path; `path` starts with "/" and may end in a query. Ids inside it
  // must have gone through path_segment.
  std::string url(std::string_view path) const;

  // Replaces the session token; nullopt drops it. The token lives in memory only and is
  // wiped when replaced.
  void set_token(std::optional<std::string_view> token);
  bool has_token() const { return token_.has_value(); }

  // API requests with "Authorization: Bearer <token>" while a token is held. A reply goes
  // through json_reply; nothing is ever retried, and a 401 comes back as a server error.
  std::expected<nlohmann::json, TransportError> get_json(std::string_view path);
  std::expected<nlohmann::json, TransportError> post_json(std::string_view path,
                                                          const nlohmann::json& body);
  std::expected<nlohmann::json, TransportError> put_json(std::string_view path,
                                                         const nlohmann::json& body);
  std::expected<nlohmann::json, TransportError> delete_json(std::string_view path);

  // The same API request with its reply unjudged, for callers that decode a typed reply
  // themselves (they apply is_success_status and server_error). `body`, when given, is
  // sent as compact JSON.
  std::expected<HttpReply, TransportError> send_api(HttpMethod method, std::string_view path,
                                                    const nlohmann::json* body = nullptr);

  // A request under "/api/v1" that the caller shapes itself (a raw or streamed body, a
  // streamed reply, a range header); `request.url` holds the path. The token goes with it
  // as with every API request; the reply comes back unjudged.
  std::expected<HttpReply, TransportError> send_api_request(HttpRequest request);

  // A request to an absolute address (a blob part), plain HTTP or HTTPS; any other scheme
  // is refused before a connection is made. It never carries the token: only the caller's
  // own headers go out.
  std::expected<HttpReply, TransportError> send_direct(const HttpRequest& request);

 private:
  ApiTransport(std::string base, HttpClient main, HttpClient direct)
      : base_(std::move(base)), main_(std::move(main)), direct_(std::move(direct)) {}

  std::string base_;
  std::optional<SecretText> token_;
  HttpClient main_;
  HttpClient direct_;
};

}  // namespace vova::client
