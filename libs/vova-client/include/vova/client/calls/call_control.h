// A received call signal: an offer rings, an answer makes an outgoing call active, an end
// closes the call. Signals arrive from any device that can seal to this one, so each is
// checked against the live-call table and dropped without trace when it does not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vova/client/calls/ringing.h"
#include "vova/client/keystore/client.h"
#include "vova/client/state/control.h"
#include "vova/crypto/suite.h"

namespace vova::client {

// How many incoming call ids the state remembers: far more offers than arrive within the
// lifetime of a signed prekey that a replayed offer could still open with.
inline constexpr size_t kMaxHandledCalls = 1000;

// `from_account` is the sender as verified against the envelope, `sent_at` the body's
// time (any value a peer chose), `suite` the envelope's level and `members` the body's
// two accounts. Runs against the clock, or `now` in tests. An offer older than
// kOfferRingSeconds when it arrives is logged as missed and never rings; one beyond the
// limits of ringing.h is dropped, once the calls whose ring time is over have ended.
// Inbox processing calls the first form for the signals of a direct conversation of two.
void apply_call_control(Client& client, Control control, const std::string& from_account,
                        int64_t sent_at, SuiteId suite, const std::vector<std::string>& members);
void apply_call_control(Client& client, Control control, const std::string& from_account,
                        int64_t sent_at, SuiteId suite, const std::vector<std::string>& members,
                        int64_t now);

}  // namespace vova::client
