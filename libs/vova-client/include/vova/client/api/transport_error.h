// TransportError: why a request to the server brought back no usable reply.
#pragma once

#include <cstdint>
#include <string>

namespace vova::client {

// What was wrong with a reply that did arrive whole. Asking again brings the same reply,
// so such a failure says something about what was asked for, not about the connection.
enum class ReplyFault : uint8_t {
  kNone,
  // Longer than the client takes: asking for less may succeed.
  kTooLong,
  // A 2xx body that is not what the request's reply must be.
  kUndecodable,
};

// Two kinds, the same two that the core's client error shows for server traffic, with the
// same display texts, so that error can take this one over kind for kind.
struct TransportError {
  enum class Kind {
    // The request was not carried out or its reply is of no use: a refused address, a
    // connection, TLS or time-out failure, or a 2xx reply that is not one JSON value.
    kNetwork,
    // The server answered with a status outside 200..299.
    kServer,
  };

  Kind kind = Kind::kNetwork;
  uint16_t status = 0;  // kServer only
  // kNetwork: what failed. kServer: the reply's "error" text, or "unknown". Never holds a
  // token or an address, so it may be shown and logged.
  std::string text;
  ReplyFault reply_fault = ReplyFault::kNone;  // kNetwork only

  static TransportError network(std::string text) {
    return {Kind::kNetwork, 0, std::move(text), ReplyFault::kNone};
  }
  static TransportError unusable_reply(ReplyFault fault, std::string text) {
    return {Kind::kNetwork, 0, std::move(text), fault};
  }
  static TransportError server(uint16_t status, std::string text) {
    return {Kind::kServer, status, std::move(text), ReplyFault::kNone};
  }

  // "network: {text}" or "server error {status}: {text}".
  std::string message() const;

  friend bool operator==(const TransportError&, const TransportError&) = default;
};

}  // namespace vova::client
