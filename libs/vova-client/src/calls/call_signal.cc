#include "vova/client/calls/call_signal.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "saturating_time.h"
#include "vova/client/common/uuid.h"
#include "vova/client/state/ids.h"

namespace vova::client {

ClientResult<CallSignal> call_signal(const State& state, std::string_view peer, Control control,
                                     int64_t now) {
  auto id = new_random_uuid();
  if (!id) return std::unexpected(id.error());
  std::vector<std::string> members = {state.account_id, std::string(peer)};
  std::ranges::sort(members);
  CallSignal signal;
  signal.wake = std::holds_alternative<Control::CallOffer>(control.value) ? "call" : "sync";
  signal.expires_at = detail::saturating_add(now, kCallSignalLifetimeSeconds);
  signal.body.v = 1;
  signal.body.id = std::move(*id);
  signal.body.conv = conversation_id(members);
  signal.body.members = std::move(members);
  signal.body.sent_at = now;
  signal.body.control = std::move(control);
  return signal;
}

}  // namespace vova::client
