// Offers from peers who never end their calls, each with a fresh id: the live-call table
// stays bounded, one peer's flood leaves room for others, and every ring ends after its
// ring time with a missed-call entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "messaging/exchange_test_support.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/calls/ringing.h"
#include "vova/client/common/uuid.h"
#include "vova/client/messaging/inbox_item.h"
#include "vova/client/state/ids.h"

namespace vova::client {
namespace {

using testing::MessageExchangeTest;
using testing::ServerAccount;

// One flood scenario. ringing is the exact number of live calls expected once every offer has been
// processed.
struct FloodCase {
  const char* name;
  size_t offers_from_alice;
  size_t other_peers;  // each offers one call
  size_t ringing;
};

class RingLimits : public MessageExchangeTest, public ::testing::WithParamInterface<FloodCase> {
 protected:
  // A call offer from `from`, its time a day ahead: a peer's clock decides nothing, and the
  // ring lasts from its arrival.
  InboxItem offer_from(const ServerAccount& from) {
    std::vector<std::string> members = {from.account_id, bob_account.account_id};
    std::ranges::sort(members);
    MessageBody body;
    body.id = *new_random_uuid();
    body.members = members;
    body.conv = conversation_id(members);
    body.sent_at = static_cast<int64_t>(unix_now()) + 86'400;
    const std::array<uint8_t, kCallSecretSize> secret{};
    body.control = Control{Control::CallOffer{*new_random_uuid(), "v=0", false,
                                              base64url_encode_secret(secret)}};
    return item_from(from, to_secret_json(body));
  }

  // This counts the notices call_log_text writes for unanswered incoming voice calls, across all
  // of bob's conversations.
  size_t missed_calls() const {
    size_t n = 0;
    for (const auto& [id, conversation] : bob.state().conversations) {
      for (const StoredMessage& message : conversation.messages) n += message.notice == "Missed voice call";
    }
    return n;
  }
};

// Floods bob with offers, checks the size of the live-call table, then ends the rings in two steps
// to show that a ring lasts exactly its ring time.
TEST_P(RingLimits, TheTableStaysBoundedAndEveryRingEnds) {
  const FloodCase& c = GetParam();
  std::vector<ServerAccount> peers;
  for (size_t i = 0; i < c.other_peers; ++i) peers.push_back(register_account("peer" + std::to_string(i)));
  InboxRun run;
  for (size_t i = 0; i < c.offers_from_alice; ++i) {
    ASSERT_TRUE(process_inbox_item(bob, offer_from(alice_account), run));
    // The total cap must hold after every single offer, not just at the end.
    ASSERT_LE(bob.calls().size(), kMaxRingingCalls);
  }
  for (const ServerAccount& peer : peers) ASSERT_TRUE(process_inbox_item(bob, offer_from(peer), run));
  ASSERT_EQ(bob.calls().size(), c.ringing);
  // When the other peers are fewer than the total cap, each must have got a slot despite alice's
  // flood; with twenty peers the cap itself is the limit.
  if (c.other_peers > 0 && c.other_peers < kMaxRingingCalls) {
    for (const ServerAccount& peer : peers) {
      EXPECT_TRUE(std::ranges::any_of(bob.calls(), [&](const auto& call) {
        return call.second.peer == peer.account_id;
      })) << "a flood leaves room for others";
    }
  }

  // These are the earliest and latest ring starts among the calls still live.
  int64_t first = std::numeric_limits<int64_t>::max();
  int64_t last = std::numeric_limits<int64_t>::min();
  for (const auto& [id, call] : bob.calls()) {
    first = std::min(first, call.started);
    last = std::max(last, call.started);
  }
  // At first + kOfferRingSeconds the earliest call has rung exactly its ring time, which is not
  // more than it, so every call must survive. For example, started 1000 and now 1000 +
  // kOfferRingSeconds give a difference equal to the limit.
  end_unanswered_rings(bob, first + kOfferRingSeconds);
  EXPECT_EQ(bob.calls().size(), c.ringing) << "a ring lasts its whole ring time";
  // One second past the latest start plus the ring time exceeds the limit for every call.
  end_unanswered_rings(bob, last + kOfferRingSeconds + 1);
  EXPECT_TRUE(bob.calls().empty());
  EXPECT_EQ(missed_calls(), c.ringing);
  // Reopening from disk must show the same conversations, so the saved state holds each
  // missed-call entry.
  EXPECT_EQ(reopen(bob_dir).state().conversations.size(), bob.state().conversations.size());
}

// Alice alone fills only her per-peer share; two more callers each add one ring; twenty callers at
// once hit the total cap.
INSTANTIATE_TEST_SUITE_P(
    Calls, RingLimits,
    ::testing::Values(FloodCase{"one_peer_offers_500_calls", 500, 0, kMaxRingingPerPeer},
                      FloodCase{"one_peer_floods_beside_two_callers", 500, 2, kMaxRingingPerPeer + 2},
                      FloodCase{"twenty_peers_call_at_once", 0, 20, kMaxRingingCalls}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vova::client
