#include "messaging/failing_items.h"

#include <algorithm>

namespace vova::client {

bool FailingItems::keep(const std::string& message_id) {
  if (message_id.size() > kMaxRememberedItemId) return true;
  auto known = before_.find(message_id);
  // A first failure recorded in the future (the clock was set back) counts from now.
  const int64_t since = known == before_.end() ? now_ : std::min(known->second, now_);
  if (now_ - since >= kFailingItemGrace) return false;
  kept_.emplace(message_id, since);
  return true;
}

}  // namespace vova::client
