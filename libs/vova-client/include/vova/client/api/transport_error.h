// TransportError: why a request to the server brought back no usable reply.
#pragma once

#include <cstdint>
#include <string>

namespace vova::client {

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

  static TransportError network(std::string text) { return {Kind::kNetwork, 0, std::move(text)}; }
  static TransportError server(uint16_t status, std::string text) {
    return {Kind::kServer, status, std::move(text)};
  }

  // "network: {text}" or "server error {status}: {text}".
  std::string message() const;

  friend bool operator==(const TransportError&, const TransportError&) = default;
};

}  // namespace vova::client
