// The JSON views of conversations and messages that the conversation screens show. A view
// never carries a blob id or an attachment key, and a locked message shows no content.
#pragma once

#include <string>
#include <vector>

#include "vova/client/state/state.h"
#include "vova/desktop/command_result.h"

namespace vova::desktop {

// The title shown for a protected message that has not been read yet.
std::string protected_preview_title(const client::StoredMessage& message);

// Whether a message view may show the content: outgoing, expired, or no hidden lines and
// either read already or without a read-once or delete-after-reading policy.
bool message_is_open(const client::StoredMessage& message);

// The messages of a conversation in the order they were sent (the sender's time), those
// sent in the same second in the order they arrived: a message that waited for a later run
// is stored after the ones that came next, but is shown in its place.
std::vector<const client::StoredMessage*> messages_in_sent_order(const client::Conversation& conversation);

// One row of the conversation list; its last message is the last one sent.
Json conversation_view(const client::State& state, const client::Conversation& conversation);

// One message; `open` decides whether text and attachments are shown.
Json message_view(const client::State& state, const client::StoredMessage& message, bool open);

}  // namespace vova::desktop
