// How the send command reads its arguments into a message to send.
#pragma once

#include <cstdint>
#include <expected>

#include "vova/client/keystore/client_error.h"
#include "vova/client/messaging/send_message.h"
#include "vova/client/state/state.h"
#include "vova/desktop/command_result.h"

namespace vova::desktop {

// Every argument is optional. A level that is no level name gives the command's own text
// "unknown level"; an expire_in whose deletion time would lie past the largest time gives
// the policy's refusal. `now` is the command's clock reading for expire_in.
std::expected<client::OutgoingMessage, CommandResult> send_request(const Json& args,
                                                                   const client::State& state,
                                                                   int64_t now);

}  // namespace vova::desktop
