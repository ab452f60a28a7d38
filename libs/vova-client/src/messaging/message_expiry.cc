/*
 * Sweeps the client state: it wipes messages whose deadline has passed, and drops protected view
 * copies whose time is up, removing their files. A message's deadline is its read time plus its
 * read delay, capped by any absolute expires_at; an unread message or one without a delay uses
 * expires_at alone. The state is saved only when something changed, and a save error is returned
 * with the wipes kept in memory. expire_messages only passes the current clock.
 */
#include "vova/client/messaging/message_expiry.h"

#include <algorithm>
#include <filesystem>

#include "vova/client/api/unix_time.h"
#include "vova/client/common/saturating_time.h"

namespace vova::client {

std::optional<int64_t> message_deadline(const StoredMessage& message) {
  const MessagePolicy& policy = message.body.policy;
  if (message.read_at && policy.expire_after_read_secs) {
    // Saturates instead of wrapping, so a delay too large to add gives the largest time rather
    // than one in the past.
    const int64_t after_read = saturating_add(*message.read_at, *policy.expire_after_read_secs);
    // The earlier of the two wins: read at 100 with a 10-second delay gives 110, and with
    // expires_at 105 the deadline is 105.
    return policy.expires_at ? std::min(after_read, *policy.expires_at) : after_read;
  }
  return policy.expires_at;
}

ClientResult<uint64_t> expire_messages_at(Client& client, int64_t now) {
  State& state = client.state();
  uint64_t expired = 0;
  for (auto& [id, conversation] : state.conversations) {
    for (StoredMessage& message : conversation.messages) {
      // Already expired messages are skipped, so they are never counted twice.
      if (message.expired) continue;
      const std::optional<int64_t> deadline = message_deadline(message);
      // A deadline equal to now counts as due.
      if (deadline && *deadline <= now) {
        wipe_message(message);
        ++expired;
      }
    }
  }

  auto& views = state.protected_views;
  // Moves the due entries (time <= now) to the back, keeping the order of the ones that stay.
  const auto due = std::stable_partition(views.begin(), views.end(),
                                         [now](const auto& view) { return view.second > now; });
  // Noted before the erase, so a sweep that only drops views still saves.
  const bool views_dropped = due != views.end();
  for (auto view = due; view != views.end(); ++view) {
    // A copy that is already gone, or that cannot be removed now, must not keep its entry
    // forever: the entry would make every later sweep save again.
    std::error_code ignored;
    std::filesystem::remove(view->first, ignored);
  }
  views.erase(due, views.end());

  // When nothing changed nothing is written, so a broken disk goes unnoticed then.
  if (expired > 0 || views_dropped) {
    if (auto saved = save_state(client); !saved) return std::unexpected(saved.error());
  }
  return expired;
}

ClientResult<uint64_t> expire_messages(Client& client) {
  return expire_messages_at(client, static_cast<int64_t>(unix_now()));
}

}  // namespace vova::client
