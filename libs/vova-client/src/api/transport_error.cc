/*
 * Formats a transport error: server errors carry their status code, all others a network prefix.
 */
#include "vova/client/api/transport_error.h"

namespace vova::client {

std::string TransportError::message() const {
  std::string out = kind == Kind::kServer ? "server error " : "network: ";
  if (kind == Kind::kServer) {
    out += std::to_string(status);
    out += ": ";
  }
  out += text;
  return out;
}

}  // namespace vova::client
