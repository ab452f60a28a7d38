// An inbox run whose requests fail on the way: an item the run could not finish for a
// reason that says nothing about it stays on the server and is stored by the next run.
#include <gtest/gtest.h>

#include <string>

#include "messaging/exchange_test_support.h"
#include "vova/client/messaging/inbox_sync.h"

namespace vova::client {
namespace {

using testing::MessageExchangeTest;
using testing::ScratchDir;
using testing::ServerAccount;

struct TransientCase {
  const char* name;
  test_server::Fault fault;
  // Another sender's message in the same batch, which the run does finish.
  bool with_other_sender;
};

class TransientSyncFailure : public MessageExchangeTest,
                             public ::testing::WithParamInterface<TransientCase> {
 protected:
  size_t rejections() const {
    size_t n = 0;
    for (const SecurityEvent& event : bob.state().security_events) n += event.kind == "message_rejected";
    return n;
  }
};

TEST_P(TransientSyncFailure, SendersLogFetchFailsOnceAndTheNextRunStoresTheMessageOnce) {
  const TransientCase& c = GetParam();
  auto sent = send_text(alice, bob_account, "still here");
  ASSERT_TRUE(sent) << sent.error().message();
  ServerAccount carol_account = register_account("carol");
  ScratchDir carol_dir;
  Client carol = open_client(carol_account, carol_dir);
  if (c.with_other_sender) {
    testing::add_contact(carol, bob_account);
    ASSERT_TRUE(send_text(carol, bob_account, "from carol"));
  }
  const std::string bob_device = bob_account.devices[0].device_id;
  const size_t queued = service.queued_messages(bob_device);
  const size_t prekeys = bob.secrets().prekeys.size();
  server.fail_request("GET", "/api/v1/accounts/" + alice_account.account_id + "/identity-log", 1,
                      c.fault);

  // A run that finishes no item still succeeds, so that what follows a sync (the calls
  // poll) goes on.
  auto first = sync_inbox(bob);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, c.with_other_sender ? 1u : 0u);
  EXPECT_EQ(requests_to("POST", "/api/v1/messages/ack"), c.with_other_sender ? 1u : 0u);
  if (!c.with_other_sender) {
    EXPECT_EQ(bob.secrets().prekeys.size(), prekeys) << "the prekey must still open the item";
  }
  EXPECT_EQ(service.queued_messages(bob_device), queued - (c.with_other_sender ? 1 : 0));
  EXPECT_FALSE(bob.state().conversations.contains(sent->body.conv));
  EXPECT_EQ(rejections(), 0u);

  auto second = sync_inbox(bob);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(*second, 1u);
  ASSERT_EQ(conversation_of(bob, sent->body.conv).size(), 1u);
  EXPECT_EQ(conversation_of(bob, sent->body.conv)[0].body.text, std::optional(secret_text("still here")));
  EXPECT_EQ(service.queued_messages(bob_device), 0u);
  EXPECT_EQ(rejections(), 0u);
  // What the next unlock sees holds it too.
  EXPECT_EQ(reopen(bob_dir).state().conversations.at(sent->body.conv).messages.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    InboxSync, TransientSyncFailure,
    ::testing::Values(TransientCase{"unavailable", test_server::Fault::kUnavailable, false},
                      TransientCase{"dropped", test_server::Fault::kDropConnection, false},
                      TransientCase{"unavailable_beside_another", test_server::Fault::kUnavailable, true},
                      TransientCase{"dropped_beside_another", test_server::Fault::kDropConnection, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vova::client
