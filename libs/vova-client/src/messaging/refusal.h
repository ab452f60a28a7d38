// The error of an item or a request that the messaging rules refuse.
#pragma once

#include <expected>

#include "vova/client/keystore/client_error.h"

namespace vova::client {

inline std::unexpected<ClientError> refuse(const char* reason) {
  return std::unexpected(ClientError::invalid_input(reason));
}

}  // namespace vova::client
