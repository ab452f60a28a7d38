/*
 * Maps each call status to its lowercase word; a value outside the four enumerators falls through
 * the switch and reads as "ended".
 */
#include "vova/client/calls/call_session.h"

namespace vova::client {

std::string_view call_status_text(CallStatus status) {
  switch (status) {
    case CallStatus::kRinging:
      return "ringing";
    case CallStatus::kActive:
      return "active";
    case CallStatus::kDeclined:
      return "declined";
    case CallStatus::kEnded:
      return "ended";
  }
  return "ended";
}

}  // namespace vova::client
