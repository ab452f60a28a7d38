// The text the page shows for an error of the client core.
#pragma once

#include <string>

#include "vova/client/keystore/client_error.h"

namespace vova::desktop {

// Fixed sentences for the statuses and kinds a user can act on; every other error shows
// its own text.
std::string user_error_text(const client::ClientError& error);

}  // namespace vova::desktop
