// How many one-time prekey secrets this device keeps. A server hands each one-time prekey
// to one sender and reports how many it still has; a key handed to a sender who never
// sends is never retired by a message, and a server that always reports none gets a full
// set on every run. What is kept is therefore bounded, newest first.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "vova/client/keystore/secrets.h"

namespace vova::client {

// Of each suite's one-time prekeys, newest first: the first four sets (four times the
// suite's target) are kept whatever their age, so that a key handed out a while ago still
// opens its message; beyond them, keys made within the last day are kept up to ten sets,
// so that a burst of top-ups cannot push out a key just handed to a sender. The rest are
// removed (and wiped). Signed prekeys are left alone.
inline constexpr int64_t kOneTimePrekeyGrace = 86'400;
inline constexpr int64_t kOneTimeSetsKept = 4;
inline constexpr int64_t kOneTimeSetsKeptInGrace = 10;

void prune_one_time_prekeys(std::map<std::string, PrekeySecret>& prekeys, int64_t now);

}  // namespace vova::client
