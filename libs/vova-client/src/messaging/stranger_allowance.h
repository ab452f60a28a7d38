// What a sender the user never accepted may keep in the history: without a bound, anyone
// who knows the account id could send until every save of the state fails.
#pragma once

#include <cstdint>
#include <string>

#include "vova/client/state/state.h"

namespace vova::client {

// Bytes of stored messages (as the state document holds them) from one such sender.
inline constexpr uint64_t kStrangerAllowance = uint64_t{4} << 20;

// A sender the user never accepted: not this account, not a contact the user added or
// named (the inbox and groups give the contacts they learn generated names), and not a
// member of a group this account created or has written in.
bool is_stranger(const State& state, const std::string& sender);

// The bytes of the messages from `sender` that the history holds.
uint64_t stored_bytes_from(const State& state, const std::string& sender);

}  // namespace vova::client
