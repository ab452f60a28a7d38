/*
 * Finds a stored message by conversation and message id and returns a pointer into the state's
 * message list, so the caller can read or change it in place.
 */
#include "vova/client/messaging/stored_message_lookup.h"

#include <algorithm>

namespace vova::client {

ClientResult<StoredMessage*> find_stored_message(State& state, std::string_view conversation_id,
                                                 std::string_view message_id) {
  auto conversation = state.conversations.find(std::string(conversation_id));
  if (conversation == state.conversations.end()) {
    return std::unexpected(ClientError::not_found("message"));
  }
  auto& messages = conversation->second.messages;
  auto message = std::find_if(messages.begin(), messages.end(),
                              [&](const StoredMessage& m) { return m.body.id == message_id; });
  // A missing conversation and a missing message give the same not-found error; when ids repeat,
  // the first match is returned.
  if (message == messages.end()) return std::unexpected(ClientError::not_found("message"));
  return &*message;
}

}  // namespace vova::client
