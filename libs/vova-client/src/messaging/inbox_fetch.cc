/*
 * Fetches the head of the inbox, shrinking the requested count whenever the reply is too long to
 * take.
 */
#include "messaging/inbox_fetch.h"

#include <string>

namespace vova::client {

ClientResult<std::vector<InboxItem>> fetch_inbox(Client& client) {
  // The limits tried are 200, 100, 50, 25, 12, 6, 3 and then 1.
  for (unsigned limit = 200;; limit /= 2) {
    auto batch = client.api().get_list("/messages?limit=" + std::to_string(limit), read_inbox_item_list);
    // Stops on success, at limit 1, or on any error other than a too-long reply.
    if (batch || limit == 1 || batch.error().reply_fault() != ReplyFault::kTooLong) return batch;
  }
}

}  // namespace vova::client
