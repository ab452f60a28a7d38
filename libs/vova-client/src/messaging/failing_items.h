// Inbox items that fail for a reason that says nothing about them (the network, a server
// that cannot answer now, the local disk) stay on the server for a later run, but only for
// so long: a sender whose items fail that way every time must not hold the inbox for ever,
// while an outage of minutes loses nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace vova::client {

inline constexpr int64_t kFailingItemGrace = 6 * 3600;
// The relay's ids are UUIDs; a longer one is not remembered, so the record stays small.
inline constexpr size_t kMaxRememberedItemId = 64;

class FailingItems {
 public:
  // `before`: the first failures the last run recorded (State.failing_items).
  FailingItems(const std::map<std::string, int64_t>& before, int64_t now)
      : before_(before), now_(now) {}

  // Records that the item failed in passing now. True while it is kept for a later run;
  // false once it has been failing for the grace time or longer, and it is to be refused.
  bool keep(const std::string& message_id);

  // The items of this run that are kept, with their first failure: the record to store.
  // Items that did not fail in this run are dropped from it.
  const std::map<std::string, int64_t>& kept() const { return kept_; }

 private:
  const std::map<std::string, int64_t>& before_;
  int64_t now_;
  std::map<std::string, int64_t> kept_;
};

}  // namespace vova::client
