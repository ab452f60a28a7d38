// How long and how many calls ring. Any account that can seal to this device can offer a
// call, each offer with a fresh id, and a caller that never sends its end would otherwise
// leave the call ringing for as long as the account stays unlocked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vova/client/keystore/client.h"

namespace vova::client {

// An offer rings this long from when it was sent; an unanswered call, in either
// direction, ends then.
inline constexpr int64_t kOfferRingSeconds = 90;

// Incoming calls ringing at once, and of those from one peer: a peer that offers call
// after call rings twice at most (a call again after a lost end) and leaves the rest of
// the table to others.
inline constexpr size_t kMaxRingingCalls = 16;
inline constexpr size_t kMaxRingingPerPeer = 2;

// Whether an offer from `peer` may ring now, beside the calls that ring already.
bool may_ring(const Client& client, std::string_view peer);

// Ends every call still ringing kOfferRingSeconds after it started: an incoming one is
// logged as missed, an outgoing one as not answered (the peer's ring ends by the same
// time). Runs against `now`.
void end_unanswered_rings(Client& client, int64_t now);

}  // namespace vova::client
