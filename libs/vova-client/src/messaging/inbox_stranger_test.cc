// A sender the user never accepted keeps only so much in the history; a contact's messages
// and what the user accepted are not bounded by it.
#include <gtest/gtest.h>

#include <string>

#include "messaging/exchange_test_support.h"
#include "messaging/stranger_allowance.h"
#include "vova/client/state/ids.h"
#include "vova/client/messaging/inbox_sync.h"

namespace vova::client {
namespace {

using testing::MessageExchangeTest;
using testing::ScratchDir;
using testing::ServerAccount;

struct StrangerCase {
  const char* name;
  // Bob added Dave: then nothing of his is bounded.
  bool contact;
  // Dave is a member of a group Bob created.
  bool in_bobs_group;
  size_t kept;
};

class StrangerInbox : public MessageExchangeTest, public ::testing::WithParamInterface<StrangerCase> {};

// Messages at the sending limit from Dave (8 stand for a flood of thousands: more than the
// allowance holds), then one from Alice, a contact.
TEST_P(StrangerInbox, KeepsAtMostItsAllowanceAndTheContactsMessageArrives) {
  const StrangerCase& c = GetParam();
  ServerAccount dave_account = register_account("dave");
  ScratchDir dave_dir;
  Client dave = open_client(dave_account, dave_dir);
  testing::add_contact(dave, bob_account);
  if (c.contact) testing::add_contact(bob, dave_account);
  if (c.in_bobs_group) {
    GroupMeta group{.creator = bob_account.account_id, .nonce = std::string(32, 'a'), .name = "g",
                    .owners = {bob_account.account_id},
                    .members = {bob_account.account_id, dave_account.account_id}, .version = 1};
    group.id = group_id(group.creator, group.nonce);
    bob.state().groups[group.id] = group;
  }
  constexpr size_t kSent = 8;
  auto probe = send_text(dave, bob_account, "x");
  ASSERT_TRUE(probe) << probe.error().message();
  const size_t overhead = to_secret_json(probe->body).size() - 1;
  for (size_t i = 1; i < kSent; ++i) {
    ASSERT_TRUE(send_text(dave, bob_account, std::string(kMaxMessageBody - overhead, 'd')));
  }
  auto from_alice = send_text(alice, bob_account, "from a contact");
  ASSERT_TRUE(from_alice) << from_alice.error().message();

  auto synced = sync_inbox(bob);
  ASSERT_TRUE(synced) << synced.error().message();
  EXPECT_EQ(*synced, c.kept + 1);
  EXPECT_EQ(conversation_of(bob, from_alice->body.conv).size(), 1u);
  EXPECT_EQ(conversation_of(bob, probe->body.conv).size(), c.kept);
  EXPECT_EQ(service.queued_messages(bob_account.devices[0].device_id), 0u);
  if (c.kept < kSent) {
    EXPECT_LE(stored_bytes_from(bob.state(), dave_account.account_id), kStrangerAllowance);
    EXPECT_EQ(bob.state().security_events.back().detail,
              std::to_string(kSent - c.kept) +
                  " messages could not be authenticated and were discarded (the first: invalid input: "
                  "too much kept from a sender you have not accepted).");
  }
}

INSTANTIATE_TEST_SUITE_P(InboxSync, StrangerInbox,
                         ::testing::Values(StrangerCase{"stranger", false, false, 5},
                                           StrangerCase{"contact", true, false, 8},
                                           StrangerCase{"member_of_a_group_bob_created", false, true, 8}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vova::client
