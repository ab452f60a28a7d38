// The expiry sweep: messages whose deletion time has come lose their content, and view
// copies of attachments whose time is up are deleted.
#pragma once

#include <cstdint>
#include <optional>

#include "vova/client/keystore/client.h"
#include "vova/client/state/message.h"

namespace vova::client {

// When the message's content must be gone: the deletion time, or read_at plus the
// delete-after-reading delay once the message was read (the earlier of the two when both
// apply). Nothing when neither applies. The sum saturates, so a huge delay from a peer
// means "never", not a time in the past.
std::optional<int64_t> message_deadline(const StoredMessage& message);

// Wipes every message that is not yet expired and whose deadline is not after `now`, and
// deletes the view copies whose until is not after `now` (a copy that cannot be deleted
// loses its entry all the same). Saves only when something changed; a save error is
// returned with the changes kept in memory. The number of messages wiped.
ClientResult<uint64_t> expire_messages_at(Client& client, int64_t now);

// expire_messages_at with the clock's current time.
ClientResult<uint64_t> expire_messages(Client& client);

}  // namespace vova::client
