/*
 * Checks, for an offer, an answer and an end, that call_signal sets the wake word and an expiry
 * 120 s ahead. It also checks that the body carries sorted members, the matching conversation id,
 * version 1, the given time and the control unchanged. No text, group or attachments may be set,
 * the policy must be the default, and the id must be a canonical UUID that differs between calls.
 */
#include "vova/client/calls/call_signal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vova/client/common/uuid.h"
#include "vova/client/state/ids.h"

namespace vova::client::call_signal_test {
namespace {

constexpr std::string_view kSelf = "dddddddd-dddd-4ddd-8ddd-dddddddddddd";
// This id starts with "0a", so it sorts before kSelf, which lets the test tell byte order from
// sender-first order.
constexpr std::string_view kPeer = "0aaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
constexpr int64_t kSignalNow = 1'800'000'000;

TEST(CallSignal, WakeWordExpiryAndTheDirectConversation) {
  State state;
  state.account_id = kSelf;
  const struct {
    Control control;
    std::string_view wake;
  } cases[] = {
      {{Control::CallOffer{"id", "v=0", true, "c2VjcmV0"}}, "call"},
      {{Control::CallAnswer{"id", "v=0", "c2VjcmV0"}}, "sync"},
      {{Control::CallEnd{"id", "declined"}}, "sync"},
  };
  std::vector<std::string> ids;
  for (const auto& c : cases) {
    auto signal = call_signal(state, kPeer, c.control, kSignalNow);
    ASSERT_TRUE(signal);
    EXPECT_EQ(signal->wake, c.wake);
    EXPECT_EQ(signal->expires_at, kSignalNow + 120);
    const MessageBody& body = signal->body;
    // The peer's id sorts first here: members are in byte order, not sender first.
    EXPECT_EQ(body.members, (std::vector<std::string>{std::string(kPeer), std::string(kSelf)}));
    EXPECT_EQ(body.conv, conversation_id({std::string(kSelf), std::string(kPeer)}));
    EXPECT_EQ(body.v, 1);
    EXPECT_EQ(body.sent_at, kSignalNow);
    EXPECT_EQ(body.control, c.control);
    EXPECT_FALSE(body.text || body.brinted || body.group);
    EXPECT_TRUE(body.attachments.empty());
    EXPECT_EQ(body.policy, MessagePolicy{});
    EXPECT_TRUE(is_canonical_uuid(body.id));
    ids.push_back(body.id);
  }
  EXPECT_NE(ids[0], ids[1]);
}

}  // namespace
}  // namespace vova::client::call_signal_test
