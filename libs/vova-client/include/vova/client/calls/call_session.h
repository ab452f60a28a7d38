// A live call as this device tracks it, and the table of live calls that an unlocked
// account keeps in memory only: calls never reach state.bin, and a call still live when
// the account locks is dropped without a log entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vova/crypto/secure.h"
#include "vova/crypto/suite.h"

namespace vova::client {

inline constexpr size_t kCallSecretSize = 32;
// The largest session description a call carries, in either direction.
inline constexpr size_t kMaxSessionDescriptionBytes = 65536;

using CallSecret = SecretArray<kCallSecretSize>;

// Declined and ended exist only between the end of a call and its removal from the table.
enum class CallStatus : uint8_t { kRinging, kActive, kDeclined, kEnded };

// "ringing", "active", "declined" or "ended".
std::string_view call_status_text(CallStatus status);

struct CallSession {
  std::string call_id;  // the table's key, kept as the offer wrote it
  std::string peer;     // the other account's id
  CallStatus status = CallStatus::kRinging;
  std::string offer_sdp;
  std::optional<std::string> answer_sdp;  // none until the call is answered
  CallSecret own_secret;
  int64_t started = 0;  // UNIX seconds
  SuiteId suite = kSuiteBase;
  bool outgoing = false;  // placed by this device
  bool video = false;
  // The offer's secret on an incoming call; on an outgoing one none until the answer.
  std::optional<CallSecret> peer_secret;
};

// Ordered by call id, the order in which calls are listed.
using CallTable = std::map<std::string, CallSession, std::less<>>;

}  // namespace vova::client
