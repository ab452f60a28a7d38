/*
 * Builds the history record for a received OpenedMessage and appends records to conversations
 * without repeating a message id.
 */
#include "vova/client/messaging/opened_message.h"

namespace vova::client {

StoredMessage stored_message(OpenedMessage opened, std::optional<std::string> notice, int64_t now) {
  StoredMessage message;
  // Must be read before the body is moved out on the next line.
  message.brinted_total = opened.body.brinted ? opened.body.brinted->size() : 0;
  message.body = std::move(opened.body);
  message.from_account = std::move(opened.from_account);
  message.from_device = std::move(opened.from_device);
  message.outgoing = false;
  message.server_id = std::move(opened.server_id);
  message.sender_state = opened.sender_state;
  message.at = now;
  message.suite = opened.suite;
  message.notice = std::move(notice);
  // A message that is already due on arrival is wiped at once; an expires_at equal to now counts
  // as due.
  if (message.body.policy.expires_at && *message.body.policy.expires_at <= now) {
    wipe_message(message);
  }
  return message;
}

void HeldMessageIds::append_once(Conversation& conversation, const StoredMessage& message) {
  // The id set of a conversation is filled from its held messages only on first use. Later calls
  // rely on every append going through here, so that the set stays in step with the list.
  auto [ids, first_use] = by_conversation_.try_emplace(conversation.id);
  if (first_use) {
    for (const StoredMessage& held : conversation.messages) ids->second.insert(held.body.id);
  }
  // A repeated body id is dropped. For example, the same message synced twice is appended once.
  if (ids->second.insert(message.body.id).second) conversation.messages.push_back(message);
}

}  // namespace vova::client
