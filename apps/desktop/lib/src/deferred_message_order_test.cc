// A message that waited for a later inbox run (the relay left it out once) is stored after
// the ones sent after it; the conversation still reads in the order they were sent.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "api/hostile_relay.h"
#include "command_groups.h"
#include "messaging/exchange_test_support.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/common/base64.h"
#include "vova/client/common/uuid.h"
#include "vova/client/messaging/envelope_posting.h"
#include "vova/client/messaging/inbox_sync.h"
#include "vova/client/state/ids.h"

namespace vova::desktop {
namespace {

using client::testing::HostileRelay;

// Messages are posted from alice's client and read by running the conversation commands against
// bob's.
class DeferredMessageOrder : public client::testing::MessageExchangeTest {
 protected:
  // Alice's message, sent `offset` seconds from now, posted to Bob's device; the relay's id.
  std::string post(const std::string& text, int64_t offset) {
    EXPECT_TRUE(alice.ensure_session());
    std::vector<std::string> members = {alice_account.account_id, bob_account.account_id};
    // The members are sorted before conversation_id, so all three messages land in the same
    // conversation.
    std::ranges::sort(members);
    client::MessageBody body;
    body.id = *client::new_random_uuid();
    body.members = members;
    body.conv = client::conversation_id(members);
    body.text = client::secret_text(text);
    // sent_at is the sender's clock plus the offset, giving three sent times one second apart in
    // posting order.
    body.sent_at = static_cast<int64_t>(client::unix_now()) + offset;
    conv_ = body.conv;
    const client::InboxItem item = item_from_alice(client::to_secret_json(body));
    const client::DeviceAddress to{bob_account.account_id, bob_account.devices[0].device_id};
    // The envelope goes to Bob's first device only. The relay's message_id is returned so that one
    // message can be left out of a fetch.
    auto posted = client::post_envelopes(alice, std::nullopt, std::span(&to, 1),
                                         *client::base64url_decode(item.envelope), "message");
    if (!posted) {
      ADD_FAILURE() << posted.error().message();
      // On failure the test is marked failed and an empty id is returned, which matches no relayed
      // item.
      return {};
    }
    return posted->at("message_id").get<std::string>();
  }

  CommandResult run(std::string_view name, const Json& args = Json::object()) {
    return commands_.account_commands.find(name)->second(bob, args);
  }

  std::string conv_;

 private:
  CommandSet commands_ = [] {
    CommandSet set;
    add_conversation_commands(set);
    return set;
  }();
};

TEST_F(DeferredMessageOrder, TheConversationReadsInSentOrder) {
  struct Case {
    const char* text;
    int64_t offset;  // seconds after the first
    bool left_out_once;
  };
  const Case sent[] = {{"first", 0, false}, {"second", 1, true}, {"third", 2, false}};
  std::string left_out;
  for (const Case& c : sent) {
    const std::string id = post(c.text, c.offset);
    if (c.left_out_once) left_out = id;
  }
  HostileRelay relay(server);
  bool once = true;
  // std::exchange turns once to false on the first call, so only the first GET /messages is
  // filtered, and the second inbox run gets the relay's answer unchanged.
  relay.replace("GET", "/messages", [&](const httplib::Request&, httplib::Response& res) {
    if (!std::exchange(once, false)) return;
    Json kept = Json::array();
    for (const Json& item : Json::parse(res.body)) {
      if (item.at("message_id") != left_out) kept.push_back(item);
    }
    HostileRelay::answer_with(res, kept.dump(), "application/json");
  });

  // The first run stores 2 (first, third) and the second stores the 1 left out, so the stored
  // vector ends first, third, second.
  for (size_t stored : {2u, 1u}) {
    auto synced = client::sync_inbox(bob);
    ASSERT_TRUE(synced) << synced.error().message();
    EXPECT_EQ(*synced, stored);
  }
  ASSERT_TRUE(bob.state().conversations.contains(conv_));
  std::vector<std::string> stored_order;
  for (const auto& message : bob.state().conversations.at(conv_).messages) {
    stored_order.emplace_back(*message.body.text);
  }
  EXPECT_EQ(stored_order, (std::vector<std::string>{"first", "third", "second"}));

  // The messages command shows sent order, and the list preview takes the last one sent ("third")
  // rather than the last one stored.
  auto listed = run("messages", {{"conv", conv_}});
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> shown;
  for (const Json& message : *listed) shown.push_back(message.at("text"));
  EXPECT_EQ(shown, (std::vector<std::string>{"first", "second", "third"}));
  auto conversations = run("conversations");
  ASSERT_TRUE(conversations) << conversations.error();
  ASSERT_EQ(conversations->size(), 1u);
  EXPECT_EQ(conversations->at(0).at("last_text"), "third");
}

}  // namespace
}  // namespace vova::desktop
