#include "vova/client/api/reply_rule.h"

#include "vova/client/state/json_reader.h"

namespace vova::client {
namespace {

JsonResult<nlohmann::json> parse_one_value(std::string_view body) {
  JsonReader reader(body);
  auto value = reader.read_value();
  if (!value) return value;
  if (auto end = reader.end_document(); !end) return std::unexpected(end.error());
  return value;
}

}  // namespace

TransportError server_error(const HttpReply& reply) {
  auto value = parse_one_value(reply.body);
  if (value && value->is_object()) {
    auto error = value->find("error");
    if (error != value->end() && error->is_string()) {
      return TransportError::server(reply.status, error->get<std::string>());
    }
  }
  return TransportError::server(reply.status, "unknown");
}

std::expected<nlohmann::json, TransportError> json_reply(const HttpReply& reply) {
  if (!is_success_status(reply.status)) return std::unexpected(server_error(reply));
  auto value = parse_one_value(reply.body);
  if (!value) return std::unexpected(undecodable_body(value.error()));
  return std::move(*value);
}

TransportError undecodable_body(const JsonError& error) {
  return TransportError::unusable_reply(ReplyFault::kUndecodable,
                                        "error decoding response body: " + error.to_string());
}

}  // namespace vova::client
