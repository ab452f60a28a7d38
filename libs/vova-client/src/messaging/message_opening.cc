#include "vova/client/messaging/message_opening.h"

#include "vova/client/api/unix_time.h"
#include "vova/client/messaging/message_expiry.h"
#include "vova/client/messaging/stored_message_lookup.h"

namespace vova::client {

ClientResult<StoredMessage> open_message_at(Client& client, std::string_view conversation_id,
                                            std::string_view message_id, int64_t now) {
  if (auto swept = expire_messages_at(client, now); !swept) return std::unexpected(swept.error());
  auto found = find_stored_message(client.state(), conversation_id, message_id);
  if (!found) return std::unexpected(found.error());
  StoredMessage& message = **found;
  if (message.outgoing || message.expired) return message;

  // Kept until the save succeeds: a read-once message wiped in memory but not on disk
  // would show nothing now and its content again after the next unlock.
  StoredMessage before = message;
  if (!message.read_at) message.read_at = now;
  StoredMessage shown = message;
  if (message.body.brinted) {
    // Hidden lines leave only one at a time, through reveal_line.
    shown.body.brinted.reset();
  } else if (message.body.policy.read_once) {
    wipe_message(message);
  }
  if (auto saved = save_state(client); !saved) {
    message = std::move(before);
    return std::unexpected(saved.error());
  }
  return shown;
}

ClientResult<StoredMessage> open_message(Client& client, std::string_view conversation_id,
                                         std::string_view message_id) {
  return open_message_at(client, conversation_id, message_id, static_cast<int64_t>(unix_now()));
}

}  // namespace vova::client
