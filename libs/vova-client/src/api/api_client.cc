/*
 * ApiClient wraps an ApiTransport and turns its TransportError failures into ClientError results.
 * The JSON calls pass straight through to the transport's judged JSON calls. get_body sends a
 * plain GET and checks only the status, so the body comes back as raw text. Creation hands off to
 * ApiTransport::create and stops at its first failure. undecodable_reply builds the network error
 * used when a reply body cannot be read, and it names the full request URL.
 */
#include "vova/client/api/api_client.h"

#include "vova/client/api/reply_rule.h"

namespace vova::client {
namespace {

// Passes a JSON value through by moving it out. A transport error is wrapped in a ClientError, so
// every public call here reports the same result type.
ClientResult<nlohmann::json> as_client_result(std::expected<nlohmann::json, TransportError> r) {
  if (!r) return std::unexpected(ClientError(r.error()));
  return std::move(*r);
}

}  // namespace

ClientResult<ApiClient> ApiClient::create(std::string_view server_address,
                                          const TransportOptions& options) {
  auto transport = ApiTransport::create(server_address, options);
  // When the transport cannot be built, for example because one of its HTTP clients fails to
  // start, creation ends here with that error.
  if (!transport) return std::unexpected(transport.error());
  return ApiClient(std::move(*transport));
}

ClientResult<nlohmann::json> ApiClient::get_json(std::string_view path) {
  return as_client_result(transport_.get_json(path));
}

ClientResult<nlohmann::json> ApiClient::post_json(std::string_view path,
                                                  const nlohmann::json& body) {
  return as_client_result(transport_.post_json(path, body));
}

ClientResult<nlohmann::json> ApiClient::put_json(std::string_view path,
                                                 const nlohmann::json& body) {
  return as_client_result(transport_.put_json(path, body));
}

ClientResult<nlohmann::json> ApiClient::delete_json(std::string_view path) {
  return as_client_result(transport_.delete_json(path));
}

ClientResult<std::string> ApiClient::get_body(std::string_view path) {
  // This goes through send_api rather than the JSON path, so json_reply never judges the body; a
  // body that is empty or not JSON is still a success.
  auto reply = transport_.send_api(HttpMethod::kGet, path);
  if (!reply) return std::unexpected(ClientError(reply.error()));
  // Any status that is_success_status rejects becomes a server error built by server_error from
  // the reply. On success the body is moved out unchanged.
  if (!is_success_status(reply->status)) return std::unexpected(ClientError(server_error(*reply)));
  return std::move(reply->body);
}

ClientError ApiClient::undecodable_reply(std::string_view path) const {
  // The address holds no secret: the token travels in a header, never in an API path.
  return ClientError::network("error decoding the reply body of " + url(path),
                              ReplyFault::kUndecodable);
}

}  // namespace vova::client
