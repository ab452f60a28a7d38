/*
 * Limits and ends incoming rings. may_ring counts only incoming calls still ringing, both in total
 * and from the given peer, and admits another only while both counts are under their caps.
 * end_unanswered_rings collects the ids of expired rings first and finishes them afterwards,
 * because finish_call erases entries from the live-call map.
 */
#include "vova/client/calls/ringing.h"

#include <string>
#include <vector>

#include "vova/client/calls/call_log.h"
#include "vova/client/common/saturating_time.h"

namespace vova::client {

bool may_ring(const Client& client, std::string_view peer) {
  size_t ringing = 0;
  size_t from_peer = 0;
  for (const auto& [id, call] : client.calls()) {
    if (call.outgoing || call.status != CallStatus::kRinging) continue;
    ++ringing;
    from_peer += call.peer == peer;
  }
  return ringing < kMaxRingingCalls && from_peer < kMaxRingingPerPeer;
}

void end_unanswered_rings(Client& client, int64_t now) {
  std::vector<std::string> ended;
  for (const auto& [id, call] : client.calls()) {
    // Only a ring longer than kOfferRingSeconds ends; saturating_sub keeps an extreme start time
    // from wrapping the difference.
    if (call.status == CallStatus::kRinging && saturating_sub(now, call.started) > kOfferRingSeconds) {
      ended.push_back(id);
    }
  }
  for (const std::string& id : ended) finish_call(client, id, now);
}

}  // namespace vova::client
