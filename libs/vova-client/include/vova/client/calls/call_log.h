// The end of a call: it leaves the live-call table and a one-line notice in the direct
// conversation of the two accounts, which is the call log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vova/client/calls/call_session.h"
#include "vova/client/keystore/client.h"

namespace vova::client {

// Removes the call and appends its notice at the clock's time (`now` given by tests), then
// saves. An unknown id does nothing. A failed save is not reported: the notice stays in
// memory and reaches the disk with the next save.
void finish_call(Client& client, std::string_view call_id);
void finish_call(Client& client, std::string_view call_id, int64_t now);

// "Missed voice call", "video call not answered", "Outgoing voice call · 1:05", ...; the
// duration runs from `started` to `now`, ringing included.
std::string call_log_text(const CallSession& call, int64_t now);

}  // namespace vova::client
