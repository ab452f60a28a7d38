#include "vova/client/state/state.h"

#include <chrono>

namespace vova::client {

void push_security_event(State& state, std::string kind, std::string detail, int64_t at) {
  auto& events = state.security_events;
  if (events.size() >= kMaxSecurityEvents) {
    events.erase(events.begin(), events.end() - (kMaxSecurityEvents - 1));
  }
  events.push_back(SecurityEvent{at, std::move(kind), std::move(detail)});
}

void push_security_event(State& state, std::string kind, std::string detail) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  push_security_event(state, std::move(kind), std::move(detail),
                      seconds < 0 ? 0 : static_cast<int64_t>(seconds));
}

}  // namespace vova::client
