/*
 * Tests which id strings count as canonical, and that start_direct makes one conversation per
 * contact and saves on every call, including after a failed save. Also tests that add_group_notice
 * makes the group's conversation and appends notices without saving. Finally, tests how member
 * names in notices are chosen among this account, contacts, names given by an owner and id
 * prefixes.
 */
#include "vova/client/messaging/conversations.h"

#include <gtest/gtest.h>

#include "messaging/test_client.h"
#include "vova/client/messaging/group_notices.h"
#include "vova/client/messaging/learned_contacts.h"
#include "vova/client/state/ids.h"

namespace vova::client::conversations_test {
namespace {

using testing::kOwnAccount;
using testing::kOwnDevice;

// Both ids are canonical and differ only in their last digit, so their first eight characters,
// used for unnamed members, are the same.
constexpr const char* kContact = "00000000-0000-4000-8000-00000000000b";
constexpr const char* kOther = "00000000-0000-4000-8000-00000000000c";

class ConversationsTest : public testing::MessagingTest {};

TEST(HasNoncanonicalId, OnlyTheLowercaseHyphenatedFormPasses) {
  struct Case {
    std::vector<std::string> ids;
    bool noncanonical;
  };
  // The empty list passes because there is no id to fail; uppercase, unhyphenated, braced and
  // urn-prefixed forms are all rejected.
  const Case cases[] = {
      {{}, false},
      {{kContact, kOther}, false},
      {{kContact, "00000000-0000-4000-8000-00000000000B"}, true},
      {{"0000000000004000800000000000000b"}, true},
      {{"{00000000-0000-4000-8000-00000000000b}"}, true},
      {{"urn:uuid:00000000-0000-4000-8000-00000000000b"}, true},
      {{"not an id"}, true},
      // Version and variant bits are not looked at.
      {{"00000000-0000-0000-0000-000000000000"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_noncanonical_id(c.ids), c.noncanonical) << ::testing::PrintToString(c.ids);
  }
}

TEST_F(ConversationsTest, StartDirectOpensOneConversationPerContactAndSavesEachTime) {
  // An account that is not a contact gets not_found, and no conversation is made.
  EXPECT_EQ(start_direct(client_, kContact).error(), ClientError::not_found(kContact));
  EXPECT_TRUE(client_.state().conversations.empty());

  client_.state().contacts[kContact].account_id = kContact;
  auto first = start_direct(client_, kContact);
  ASSERT_TRUE(first) << first.error().message();
  // The id is built from the members in the other order and still matches, so for this pair the
  // conversation id does not depend on member order.
  EXPECT_EQ(*first, conversation_id({kContact, kOwnAccount}));
  const Conversation& made = client_.state().conversations.at(*first);
  // The members are stored as start_direct listed them, with this account first.
  EXPECT_EQ(made.members, (std::vector<std::string>{kOwnAccount, kContact}));
  EXPECT_EQ(saved_state().conversations, client_.state().conversations);

  // A second call finds it and leaves it as it is.
  client_.state().conversations.at(*first).messages.emplace_back();
  // The saved state has the added message, which shows that the second call saved again.
  EXPECT_EQ(start_direct(client_, kContact), first);
  EXPECT_EQ(client_.state().conversations.size(), 1u);
  EXPECT_EQ(client_.state().conversations.at(*first).messages.size(), 1u);
  EXPECT_EQ(saved_state().conversations.at(*first).messages.size(), 1u);
}

TEST_F(ConversationsTest, StartDirectKeepsTheConversationInMemoryWhenTheSaveFails) {
  client_.state().contacts[kContact].account_id = kContact;
  // From here until repair_saves every save fails with an Io error.
  break_saves();
  auto failed = start_direct(client_, kContact);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ClientErrorKind::Io);
  // The conversation stays in memory after the failed save, and the call at the end writes it to
  // disk.
  EXPECT_EQ(client_.state().conversations.size(), 1u);
  repair_saves();
  ASSERT_TRUE(start_direct(client_, kContact));
  EXPECT_EQ(saved_state().conversations.size(), 1u);
}

// The group id is derived from the creator and the nonce; the owner has named kContact "bob".
GroupMeta sample_group() {
  GroupMeta group;
  group.creator = kOwnAccount;
  group.nonce = "0123456789abcdef0123456789abcdef";
  group.id = group_id(group.creator, group.nonce);
  group.name = "Team";
  group.owners = {kOwnAccount};
  group.members = {kOwnAccount, kContact};
  group.version = 1;
  group.names = {{kContact, "bob"}};
  return group;
}

TEST_F(ConversationsTest, GroupNoticeMakesTheConversationFirstAndDoesNotSave) {
  const GroupMeta group = sample_group();
  ASSERT_TRUE(add_group_notice(client_, group, "You created the group"));
  const Conversation& conversation = client_.state().conversations.at(group.id);
  EXPECT_EQ(conversation.members, group.members);
  ASSERT_EQ(conversation.messages.size(), 1u);
  const StoredMessage& notice = conversation.messages.front();
  EXPECT_EQ(notice.notice, "You created the group");
  EXPECT_EQ(notice.body.conv, group.id);
  EXPECT_EQ(notice.body.members, group.members);
  EXPECT_EQ(notice.body.group, group);
  EXPECT_EQ(notice.body.text, std::nullopt);
  EXPECT_EQ(notice.body.policy, MessagePolicy{});
  // 36 characters is the length of a hyphenated UUID text.
  EXPECT_EQ(notice.body.id.size(), 36u);
  EXPECT_EQ(notice.from_account, kOwnAccount);
  EXPECT_EQ(notice.from_device, kOwnDevice);
  EXPECT_TRUE(notice.outgoing);
  EXPECT_FALSE(notice.expired);
  EXPECT_EQ(notice.at, notice.body.sent_at);
  EXPECT_GT(notice.at, 0);
  // Nothing was saved, because add_group_notice leaves saving to its caller.
  EXPECT_TRUE(saved_state().conversations.empty());

  ASSERT_TRUE(add_group_notice(client_, group, "second"));
  const auto& messages = client_.state().conversations.at(group.id).messages;
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages.back().notice, "second");
  // Each notice gets its own id.
  EXPECT_NE(messages.front().body.id, messages.back().body.id);
}

TEST(GroupNoticeNames, ListTheMembersThatCameAndWent) {
  GroupMeta group = sample_group();
  State state;
  state.account_id = kOwnAccount;
  const std::vector<std::string> before = group.members;
  // With the members unchanged, no one is listed as added or removed.
  EXPECT_TRUE(added_member_names(state, group, before).empty());
  EXPECT_TRUE(removed_member_names(state, group, before).empty());

  // A member without a name is listed by the first 8 characters of its id.
  group.members = {kOwnAccount, kOther};
  // kOther has no name in group.names, so it is shown by its first eight characters, "00000000".
  EXPECT_EQ(added_member_names(state, group, before), (std::vector<std::string>{"00000000"}));
  // A removed member's name comes from the new record.
  EXPECT_EQ(removed_member_names(state, group, before),
            (std::vector<std::string>{"bob (named by owner)"}));
  group.names[kOther] = "carol";
  group.members = {kOther, kOwnAccount, kContact};
  // Names follow the order of group.members; this account reads "you" here.
  EXPECT_EQ(added_member_names(state, group, {}),
            (std::vector<std::string>{"carol (named by owner)", "you", "bob (named by owner)"}));
  EXPECT_EQ(owner_fallback_name(), "An owner");
}

// A stranger's group that names itself after one of the user's contacts.
TEST(GroupNoticeNames, AContactIsShownByTheUsersOwnNameAndAnOwnersNameIsMarked) {
  GroupMeta group = sample_group();
  State state;
  state.account_id = kOwnAccount;
  // kContact is a contact named "alice", while the group calls it "mallory" and gives kOther the
  // name "alice".
  state.contacts[kContact] = Contact{.account_id = kContact, .username = "alice"};
  group.names[kContact] = "mallory";
  group.names[kOther] = "alice";
  const struct {
    const char* what;
    std::string id;
    std::string name;
  } cases[] = {
      {"this account", kOwnAccount, "You"},
      {"a contact, whatever the group calls it", kContact, "alice"},
      {"a stranger calling itself like a contact", kOther, "alice (named by owner)"},
  };
  for (const auto& c : cases) EXPECT_EQ(group_member_name(state, group, c.id), c.name) << c.what;
  // A contact's display name is preferred over its username.
  state.contacts[kContact].display_name = "Ally";
  EXPECT_EQ(group_member_name(state, group, kContact), "Ally");
  // A username starting "unknown-" with no display name falls back to the name the owner gave,
  // marked as such.
  state.contacts[kContact].username = "unknown-12345678";
  state.contacts[kContact].display_name.reset();
  EXPECT_EQ(group_member_name(state, group, kContact), "mallory (named by owner)");

  // A learned name never equals a contact's.
  state.contacts[kContact].username = "alice (via G)";
  // A learned name equal to a contact's username gets " (2)" appended.
  EXPECT_EQ(learned_contact_name(state, "alice (via G)"), "alice (via G) (2)");
  EXPECT_EQ(learned_contact_name(state, "bob (via G)"), "bob (via G)");
}

}  // namespace
}  // namespace vova::client::conversations_test
