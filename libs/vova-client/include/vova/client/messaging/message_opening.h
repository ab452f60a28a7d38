// Opening a stored message for display: the first open marks it read, a read-once
// message hands its content out this one time, and the hidden lines of an Rariv-Oduzeze
// message never leave through here (reveal_line hands them out one by one).
#pragma once

#include <cstdint>
#include <string_view>

#include "vova/client/keystore/client.h"
#include "vova/client/state/message.h"

namespace vova::client {

// Runs the expiry sweep at `now` (its error is returned), then gives a copy of the
// message. An outgoing or expired message is given unchanged and nothing is saved.
// Otherwise read_at is set on first open, a read-once ordinary message is wiped in the
// store (the copy keeps its content), and the state is saved. A failed save undoes the
// change in memory and returns the error, so a retry still shows the content.
ClientResult<StoredMessage> open_message_at(Client& client, std::string_view conversation_id,
                                            std::string_view message_id, int64_t now);

ClientResult<StoredMessage> open_message(Client& client, std::string_view conversation_id,
                                         std::string_view message_id);

}  // namespace vova::client
