// Fetching one batch of this device's inbox.
#pragma once

#include <vector>

#include "vova/client/api/server_records.h"
#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"

namespace vova::client {

// The first items of the inbox, in the server's order: up to 200, fewer while the reply is
// too long for the client to take (halved each time, down to one), so that a few oversized
// envelopes at the head of the inbox cannot keep every later item from being read.
ClientResult<std::vector<InboxItem>> fetch_inbox(Client& client);

}  // namespace vova::client
