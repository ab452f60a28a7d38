// The text the page shows for an error of the client core.
#pragma once

#include <string>

#include "vova/client/keystore/client_error.h"
#include "vova/desktop/command_result.h"

namespace vova::desktop {

// Fixed sentences for the statuses and kinds a user can act on; every other error shows
// its own text.
std::string user_error_text(const client::ClientError& error);

// A command's reply for an error of the client core.
inline CommandResult failed(const client::ClientError& error) {
  return command_error(user_error_text(error));
}

}  // namespace vova::desktop
