/*
 * ApiTransport holds a base address with its trailing slashes removed, an optional bearer token
 * kept as secret text, and two HTTP clients. The main client carries API calls under base +
 * "/api/v1" together with the token. The direct client sends to absolute http or https addresses
 * and never adds the token. A JSON call flows from send_api, which serialises the body, to
 * send_api_request, which adds the full URL and the Authorization line, and then to judged, which
 * applies json_reply. The main client may use plain HTTP only when is_loopback_http accepts the
 * server address; otherwise it is limited to HTTPS.
 */
#include "vova/client/api/api_transport.h"

#include "vova/client/api/reply_rule.h"
#include "vova/client/api/server_address.h"

namespace vova::client {
namespace {

// An error from sending passes through untouched. A reply that did arrive, whatever its status, is
// judged by json_reply.
std::expected<nlohmann::json, TransportError> judged(
    std::expected<HttpReply, TransportError> reply) {
  if (!reply) return std::unexpected(reply.error());
  return json_reply(*reply);
}

bool starts_with_lower_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool is_http_address(std::string_view address) {
  // Only the scheme is checked; the rest of the address is not parsed here.
  return starts_with_lower_case(address, "http://") || starts_with_lower_case(address, "https://");
}

std::expected<ApiTransport, TransportError> ApiTransport::create(
    std::string_view server_address, const TransportOptions& options) {
  // This choice is fixed at creation: a non-loopback address, or one written in a form
  // is_loopback_http does not accept, gives a main client that refuses plain HTTP.
  AcceptedSchemes api_schemes = is_loopback_http(server_address) ? AcceptedSchemes::kHttpAndHttps
                                                                 : AcceptedSchemes::kHttpsOnly;
  auto main = HttpClient::create(api_schemes, options);
  if (!main) return std::unexpected(main.error());
  // The direct client allows both schemes whatever the server address is; send_direct limits it to
  // http and https addresses.
  auto direct = HttpClient::create(AcceptedSchemes::kHttpAndHttps, options);
  if (!direct) return std::unexpected(direct.error());
  return ApiTransport(std::string(without_trailing_slashes(server_address)), std::move(*main),
                      std::move(*direct));
}

std::string ApiTransport::url(std::string_view path) const {
  // The path is appended as given, so callers start it with "/" and may include a query.
  std::string out = base_;
  out += "/api/v1";
  out += path;
  return out;
}

void ApiTransport::set_token(std::optional<std::string_view> token) {
  // The old token is wiped before it is dropped. A nullopt leaves no token, so later API requests
  // carry no Authorization line.
  if (token_) wipe_text(*token_);
  token_.reset();
  if (token) token_ = secret_text(*token);
}

std::expected<HttpReply, TransportError> ApiTransport::send_api_request(HttpRequest request) {
  // On entry request.url holds the API path; from here on it is the full URL.
  request.url = url(request.url);
  if (token_) {
    // The header line is built as secret text, so the token is joined into it without passing
    // through a plain string here.
    SecretText line = secret_text("Authorization: Bearer ");
    line += *token_;
    request.headers.push_back(std::move(line));
  }
  // Only the main client is used, so the token reaches API addresses alone.
  return main_.send(request);
}

std::expected<HttpReply, TransportError> ApiTransport::send_api(HttpMethod method,
                                                                 std::string_view path,
                                                                 const nlohmann::json* body) {
  // Without a body the request has an empty content type and an empty body; the tests check that a
  // GET sends no Content-Type header.
  HttpRequest request{.method = method, .url = std::string(path), .headers = {},
                      .content_type = {}, .body = {}};
  if (body != nullptr) {
    // Strings that are not UTF-8 cannot be written as JSON; the value is refused whole.
    try {
      request.body = body->dump();
    } catch (const nlohmann::json::type_error&) {
      return std::unexpected(TransportError::network("request body is not valid UTF-8"));
    }
    // The JSON content type is set only after the body was written successfully.
    request.content_type = "application/json";
  }
  return send_api_request(std::move(request));
}

std::expected<nlohmann::json, TransportError> ApiTransport::get_json(std::string_view path) {
  return judged(send_api(HttpMethod::kGet, path));
}

std::expected<nlohmann::json, TransportError> ApiTransport::post_json(
    std::string_view path, const nlohmann::json& body) {
  return judged(send_api(HttpMethod::kPost, path, &body));
}

std::expected<nlohmann::json, TransportError> ApiTransport::put_json(
    std::string_view path, const nlohmann::json& body) {
  return judged(send_api(HttpMethod::kPut, path, &body));
}

std::expected<nlohmann::json, TransportError> ApiTransport::delete_json(std::string_view path) {
  return judged(send_api(HttpMethod::kDelete, path));
}

std::expected<HttpReply, TransportError> ApiTransport::send_direct(const HttpRequest& request) {
  // The scheme is checked without regard to case before anything is sent. "file:", "ftp:" and
  // relative paths such as "/blobs/b" fail here, and the server never sees them.
  if (!is_http_address(request.url)) {
    return std::unexpected(TransportError::network("unsupported address scheme"));
  }
  return direct_.send(request);
}

}  // namespace vova::client
