// How a reply from the server's API is judged.
#pragma once

#include <expected>

#include <nlohmann/json.hpp>

#include "vova/client/api/http_client.h"
#include "vova/client/state/json_error.h"
#include "vova/client/api/transport_error.h"

namespace vova::client {

inline bool is_success_status(uint16_t status) { return status >= 200 && status <= 299; }

// A reply with a status outside 200..299 as a server error: the status, and the string
// member "error" of a JSON object body, or "unknown" for any other body.
TransportError server_error(const HttpReply& reply);

// A 2xx reply's body must be exactly one JSON value (an empty body, as with 204, is not):
// that value, or a network error. Any other status gives server_error. Nesting is bounded
// by the JSON reader, so a hostile body cannot exhaust the stack.
std::expected<nlohmann::json, TransportError> json_reply(const HttpReply& reply);

// The network error of a 2xx reply whose body does not read as the value or the records
// asked for, carrying the reader's text.
TransportError undecodable_body(const JsonError& error);

}  // namespace vova::client
