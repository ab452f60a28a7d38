// The media keys of an answered call and its short authentication string. Both ends derive
// them from the two call secrets, bound to the call id, both accounts, the level and both
// session descriptions, so a party that altered any of these ends up with other keys and
// another string than its peer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vova/client/calls/call_session.h"
#include "vova/client/keystore/client.h"
#include "vova/crypto/hash.h"

namespace vova::client {

struct CallKeys {
  DerivedKey send_key;  // protects the frames this device sends
  DerivedKey recv_key;  // protects the frames it receives
  std::string sas;      // "ddd ddd", read aloud by both users
};

// InvalidInput "call not answered" while the peer's secret or the answer is missing;
// Crypto when a derivation fails (every key made until then is wiped).
ClientResult<CallKeys> derive_call_keys(const CallSession& call, std::string_view own_account_id);

// The keys of a live call: NotFound "call" for an unknown id, none while it is unanswered.
ClientResult<std::optional<CallKeys>> call_keys(Client& client, std::string_view call_id);

}  // namespace vova::client
