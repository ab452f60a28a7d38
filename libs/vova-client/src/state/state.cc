/*
 * Appends security events to the state while keeping the list bounded: each push first evicts
 * until one slot is free, taking the oldest routine event before any warning.
 */
#include "vova/client/state/state.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace vova::client {

void push_security_event(State& state, std::string kind, std::string detail, int64_t at) {
  auto& events = state.security_events;
  // The oldest routine events make room first; warnings go only when nothing else is left.
  while (events.size() >= kMaxSecurityEvents) {
    auto routine = std::ranges::find_if(events, [](const SecurityEvent& event) {
      return !security_event::is_warning_event(event.kind);
    });
    // Used only when no routine event is left: it drops the oldest warnings at once, down to one
    // free slot, e.g. 600 warnings with the cap of 500 the tests expect lose 101.
    const size_t excess = events.size() - (kMaxSecurityEvents - 1);
    if (routine == events.end()) {
      events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(excess));
    } else {
      events.erase(routine);
    }
  }
  events.push_back(SecurityEvent{at, std::move(kind), std::move(detail)});
}

void push_security_event(State& state, std::string kind, std::string detail) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  // Stamped with the current Unix seconds; a clock before the epoch gives 0.
  push_security_event(state, std::move(kind), std::move(detail),
                      seconds < 0 ? 0 : static_cast<int64_t>(seconds));
}

}  // namespace vova::client
