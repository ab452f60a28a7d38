// Call signals on the way out: each is a message body carrying the control, sealed to the
// peer's devices only (this account's other devices get no copy), posted with a wake word
// and an expiry so that the server drops a signal nobody fetched in time.
#pragma once

#include <cstdint>
#include <string_view>

#include "vova/client/keystore/client.h"
#include "vova/client/state/control.h"
#include "vova/client/state/message.h"

namespace vova::client {

inline constexpr int64_t kCallSignalLifetimeSeconds = 120;

struct CallSignal {
  MessageBody body;
  // "call" wakes the peer's devices to ring; "sync" only asks them to fetch.
  std::string_view wake;
  int64_t expires_at = 0;
};

// The signal from this account to `peer` at `now`: the body of the two accounts' direct
// conversation with a fresh id. Fails only when the random source does.
ClientResult<CallSignal> call_signal(const State& state, std::string_view peer, Control control,
                                     int64_t now);

}  // namespace vova::client
