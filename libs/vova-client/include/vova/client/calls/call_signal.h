// Call signals on the way out: each is a message body carrying the control, sealed to the
// peer's devices only (this account's other devices get no copy), posted with a wake word
// and an expiry so that the server drops a signal nobody fetched in time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vova/client/keystore/client.h"
#include "vova/client/state/control.h"
#include "vova/client/state/message.h"
#include "vova/crypto/suite.h"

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

// Seals the signal at `suite` to every reachable device of `peer` and posts it. The live
// calls are left as they are: callers record a call only once its signal went out. Starts
// no login; the errors of bundle fetching, key lookup, sealing and posting come back as
// they are.
ClientResult<void> send_call_signal(Client& client, const std::string& peer, Control control,
                                    SuiteId suite);

}  // namespace vova::client
