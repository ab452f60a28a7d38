// Finding one stored message by conversation id and message (body) id.
#pragma once

#include <string_view>

#include "vova/client/keystore/client_error.h"
#include "vova/client/state/state.h"

namespace vova::client {

// The first message of the conversation whose body id matches; NotFound "message" when
// the conversation or the message is missing. The pointer lives until the conversation's
// message list changes.
ClientResult<StoredMessage*> find_stored_message(State& state, std::string_view conversation_id,
                                                 std::string_view message_id);

}  // namespace vova::client
