/*
 * Tests apply_group_meta, receive_group_message and channel_key against a client whose state each
 * test sets directly. Most cases start from owned_group, in which kOwner owns the group and
 * kMember and this account are members. A case derives a newer record or an opened message from
 * it, then checks the returned notice or refusal, the record held afterwards, or the conversation
 * stored. Channel keys are checked both as they arrive in controls and as entries placed straight
 * into the client's secrets.
 */
#include "vova/client/messaging/group_message.h"

#include <gtest/gtest.h>

#include <functional>

#include "test_client.h"
#include "vova/client/common/base64.h"
#include "vova/client/messaging/channel_keys.h"
#include "vova/client/messaging/group_meta_apply.h"
#include "vova/client/state/ids.h"

namespace vova::client::testing::group_message_test {
namespace {

constexpr const char* kOwner = "00000000-0000-4000-8000-000000000001";
constexpr const char* kMember = "00000000-0000-4000-8000-000000000002";
// Not a member of owned_group, so it serves both as the outsider and as an account to add.
constexpr const char* kStranger = "3f2a9c10-0000-4000-8000-000000000003";
constexpr const char* kNonce = "0123456789abcdef0123456789abcdef";

// Version 1 with the default epoch; names are given for the owner and kMember but never for this
// account.
GroupMeta owned_group(GroupKind kind = GroupKind::kGroup) {
  GroupMeta group;
  group.creator = kOwner;
  group.nonce = kNonce;
  group.id = group_id(kOwner, kNonce);
  group.name = "Team";
  group.kind = kind;
  group.owners = {kOwner};
  group.members = {kOwner, kMember, kOwnAccount};
  group.version = 1;
  group.names = {{kOwner, "Alice"}, {kMember, "Bob"}};
  return group;
}

// The version is raised before `change` runs, so a change may lower it again to reproduce an equal
// version.
GroupMeta next_version(GroupMeta group, std::function<void(GroupMeta&)> change) {
  ++group.version;
  change(group);
  return group;
}

class GroupMessageTest : public MessagingTest {
 protected:
  // Each call gets a fresh id (m1, m2, ...) from sent_, so a redelivery test must reuse the same
  // OpenedMessage to repeat an id. The text is always "hello" and the body carries `group` as its
  // record.
  OpenedMessage message_from(const std::string& sender, const GroupMeta& group,
                             std::optional<Control> control = std::nullopt) {
    OpenedMessage opened;
    opened.body.v = 1;
    opened.body.id = "m" + std::to_string(++sent_);
    opened.body.conv = group.id;
    opened.body.members = group.members;
    opened.body.text = secret_text("hello");
    opened.body.group = group;
    opened.body.control = std::move(control);
    opened.from_account = sender;
    opened.from_device = "d";
    return opened;
  }

  // A valid key of suite 1 for the group's epoch, as an owner sends it.
  Control channel_key_control(const GroupMeta& group) {
    // A new key is generated on every call, so two controls for the same epoch carry different
    // seeds.
    auto key = HybridKemSecretKey::generate(kSuiteBase);
    return Control{Control::ChannelKey{group.id, group.epoch, kSuiteBase,
                                       base64url_encode_secret(key->to_bytes())}};
  }

  // An owner's GroupUpdate control, the kind that announces a record with no post.
  static Control update() { return Control{Control::GroupUpdate{"created"}}; }

  int sent_ = 0;
  // One inbox run's record of what the conversations hold.
  HeldMessageIds held_;
};

// Each case holds owned_group at version 1 and applies a version 2 built by its change, expecting
// the notice and the adopted record.
TEST_F(GroupMessageTest, AppliedRecordsGiveChangeNotices) {
  struct Case {
    const char* what;
    std::function<void(GroupMeta&)> change;
    const char* sender;
    std::optional<std::string> notice;
  };
  const Case cases[] = {
      {"added and removed",
       [](GroupMeta& g) {
         // The expected notice lists Dave before Carol, in the order they appear in the new member
         // list rather than sorted by id.
         g.members = {kOwner, kOwnAccount, kStranger, "00000000-0000-4000-8000-000000000004"};
         g.names["00000000-0000-4000-8000-000000000004"] = "Carol";
         g.names[kStranger] = "Dave";
       },
       kOwner,
       "Alice (named by owner) added Dave (named by owner), Carol (named by owner) and removed "
       "Bob (named by owner)"},
      {"removed without a name",
       [](GroupMeta& g) {
         g.members = {kOwner, kOwnAccount};
         // A removed member with no name shows the account id up to its first hyphen, as
         // "00000000" here and "3f2a9c10" below.
         g.names.erase(kMember);
       },
       kOwner, "Alice (named by owner) removed 00000000"},
      {"renamed only", [](GroupMeta& g) { g.name = "Team 2"; }, kOwner,
       "Alice (named by owner) updated the group"},
      {"owner without a name",
       [](GroupMeta& g) {
         // A sender with no name in the record is called "An owner".
         g.names.erase(kOwner);
         g.members.push_back(kStranger);
       },
       kOwner, "An owner added 3f2a9c10"},
  };
  for (const Case& c : cases) {
    client_.state().groups = {{owned_group().id, owned_group()}};
    const GroupMeta incoming = next_version(owned_group(), c.change);
    auto notice = apply_group_meta(client_, incoming, c.sender);
    ASSERT_TRUE(notice) << c.what << ": " << notice.error().message();
    EXPECT_EQ(*notice, c.notice) << c.what;
    // An accepted record replaces the held one exactly as it came.
    EXPECT_EQ(client_.state().groups.at(incoming.id), incoming) << c.what;
  }
}

// Records that must change nothing: an error case expects an invalid_input refusal, and an ignored
// case expects success with no notice.
TEST_F(GroupMessageTest, AppliedRecordsRefusedOrIgnored) {
  struct Case {
    const char* what;
    bool held;
    std::function<void(GroupMeta&)> change;
    const char* sender;
    std::optional<std::string> error;  // none: ignored, the held record stays
  };
  const Case cases[] = {
      {"same version, other members", true,
       [](GroupMeta& g) {
         // Undoing next_version's increment gives a record at the held version, which is ignored
         // even though its members differ.
         --g.version;
         // Drops the last member, this account, leaving an equal version with other members.
         g.members.pop_back();
       },
       kOwner, std::nullopt},
      {"newer from a member", true, [](GroupMeta&) {}, kMember, "group change by a non-owner"},
      {"newer with another kind", true, [](GroupMeta& g) { g.kind = GroupKind::kChannel; }, kOwner,
       "group change by a non-owner"},
      {"new group from a member", false, [](GroupMeta&) {}, kMember,
       "group introduced by a non-owner"},
      {"new group without this account", false, [](GroupMeta& g) { g.members.pop_back(); }, kOwner,
       "group introduced by a non-owner"},
      {"malformed", true, [](GroupMeta& g) { g.name = " "; }, kOwner, "malformed group state"},
  };
  for (const Case& c : cases) {
    client_.state().groups.clear();
    if (c.held) client_.state().groups.emplace(owned_group().id, owned_group());
    const GroupMeta incoming = next_version(owned_group(), c.change);
    auto notice = apply_group_meta(client_, incoming, c.sender);
    if (c.error) {
      ASSERT_FALSE(notice) << c.what;
      EXPECT_EQ(notice.error(), ClientError::invalid_input(*c.error)) << c.what;
    } else {
      ASSERT_TRUE(notice) << c.what;
      EXPECT_EQ(*notice, std::nullopt) << c.what;
    }
    // In every held case, refused or ignored, the record left is still the unchanged version 1.
    if (c.held) {
      EXPECT_EQ(client_.state().groups.at(incoming.id), owned_group()) << c.what;
    }
  }
}

// Messages whose sender may not say what they say, checked against the held channel.
TEST_F(GroupMessageTest, RefusedMessages) {
  // In a channel only owners may post, and keys come only from owners.
  const GroupMeta channel = owned_group(GroupKind::kChannel);
  GroupMeta left = channel;
  // This record drops this account; used below as a newer record that takes it out of the channel.
  left.members = {kOwner, kMember};
  GroupMeta other_conv = channel;
  struct Case {
    const char* what;
    const char* sender;
    std::function<std::optional<Control>()> control;
    std::function<void(OpenedMessage&)> change;
    const char* error;
  };
  const Case cases[] = {
      {"member posts", kMember, [] { return std::nullopt; }, [](OpenedMessage&) {},
       "only channel owners can post"},
      {"member sends a key", kMember, [&] { return channel_key_control(channel); },
       [](OpenedMessage&) {}, "channel key from a non-owner"},
      {"key for another group", kOwner,
       [&] {
         Control key = channel_key_control(channel);
         // A key naming another group is refused with the same error as a key from a non-owner.
         std::get<Control::ChannelKey>(key.value).group = "other";
         return key;
       },
       [](OpenedMessage&) {}, "channel key from a non-owner"},
      {"member sends an update", kMember, [] { return update(); }, [](OpenedMessage&) {},
       "group update from a non-owner"},
      {"call signal", kOwner,
       [] {
         // Call signaling is refused inside any group, even when it comes from an owner.
         return Control{Control::CallEnd{"c", "r"}};
       },
       [](OpenedMessage&) {}, "call signaling inside a group"},
      {"stranger posts", kStranger, [] { return std::nullopt; }, [](OpenedMessage&) {},
       "sender is not a group member"},
      {"other conversation", kOwner, [] { return std::nullopt; },
       [](OpenedMessage& m) { m.body.conv = "elsewhere"; }, "group conversation id"},
      {"post after leaving", kOwner, [] { return std::nullopt; },
       [&](OpenedMessage& m) { m.body.group = next_version(left, [](GroupMeta&) {}); },
       "message for a group I left"},
  };
  for (const Case& c : cases) {
    // The held channel is reset before each case, so no case sees a record that an earlier one
    // applied.
    client_.state().groups = {{channel.id, channel}};
    OpenedMessage opened = message_from(c.sender, channel, c.control());
    c.change(opened);
    auto received = receive_group_message(client_, std::move(opened), held_);
    ASSERT_FALSE(received) << c.what;
    EXPECT_EQ(received.error(), ClientError::invalid_input(c.error)) << c.what;
    // A refused message never creates the group's conversation.
    EXPECT_FALSE(client_.state().conversations.contains(channel.id)) << c.what;
  }
}

TEST_F(GroupMessageTest, FirstUpdateSaysAddedYouAndRepeatsLeaveNothing) {
  const GroupMeta group = owned_group();
  // The client holds no group yet, so this record is new, and the update's notice says this
  // account was added.
  auto first = receive_group_message(client_, message_from(kOwner, group, update()), held_);
  ASSERT_TRUE(first && *first) << (first ? "no message" : first.error().message());
  EXPECT_EQ((*first)->notice, "Alice (named by owner) added you to \"Team\"");
  // A stored control entry keeps only its notice; its text and control are dropped.
  EXPECT_FALSE((*first)->body.text);
  EXPECT_FALSE((*first)->body.control);

  auto repeat = receive_group_message(client_, message_from(kOwner, group, update()), held_);
  ASSERT_TRUE(repeat);
  // The same version again brings no notice, so the repeated update returns nothing and stores
  // nothing.
  EXPECT_EQ(*repeat, std::nullopt);
  EXPECT_EQ(client_.state().conversations.at(group.id).messages.size(), 1u);

  // A post carrying a newer record keeps its text and tells the change.
  const GroupMeta grown = next_version(group, [](GroupMeta& g) { g.members.push_back(kStranger); });
  // A plain post carrying version 2 keeps its text and also carries the change notice.
  auto post = receive_group_message(client_, message_from(kOwner, grown), held_);
  ASSERT_TRUE(post && *post);
  EXPECT_EQ((*post)->notice, "Alice (named by owner) added 3f2a9c10");
  EXPECT_EQ((*post)->body.text, secret_text("hello"));
  // The conversation's member list follows the newly held record.
  EXPECT_EQ(client_.state().conversations.at(group.id).members, grown.members);
}

// A redelivered post is stored once, whether the earlier copy came in this run or was in the
// history before it.
// A stranger's group that includes the user and names its owner after one of the user's
// contacts: the contact keeps the user's name, the stranger's shows as the owner's word.
TEST_F(GroupMessageTest, AStrangerNamedAfterAContactIsMarked) {
  // The contact kMember is named "alice" by the user, while the group's record names the owner
  // "alice" and kMember "mallory".
  client_.state().contacts[kMember] = Contact{.account_id = kMember, .username = "alice"};
  GroupMeta group = owned_group();
  group.names[kOwner] = "alice";
  group.names[kMember] = "mallory";
  auto first = receive_group_message(client_, message_from(kOwner, group, update()), held_);
  ASSERT_TRUE(first && *first) << (first ? "no message" : first.error().message());
  // The owner's name from the record is always marked "(named by owner)", so it cannot pass for
  // the contact.
  EXPECT_EQ((*first)->notice, "alice (named by owner) added you to \"Team\"");

  const GroupMeta shrunk = next_version(group, [](GroupMeta& g) { std::erase(g.members, kMember); });
  auto post = receive_group_message(client_, message_from(kOwner, shrunk), held_);
  ASSERT_TRUE(post && *post);
  // The removed contact is shown by the user's own name, not by the name the record gives it.
  EXPECT_EQ((*post)->notice, "alice (named by owner) removed alice");
}

TEST_F(GroupMessageTest, RedeliveredPostsAreStoredOnce) {
  const GroupMeta group = owned_group();
  client_.state().groups = {{group.id, group}};
  OpenedMessage earlier = message_from(kOwner, group);
  Conversation& conversation = client_.state().conversations[group.id];
  conversation.id = group.id;
  // The earlier copy is placed in the history directly, as if a previous run had stored it.
  conversation.messages.push_back(stored_message(earlier, std::nullopt, 1));

  ASSERT_TRUE(receive_group_message(client_, earlier, held_));
  const OpenedMessage fresh = message_from(kMember, group);
  ASSERT_TRUE(receive_group_message(client_, fresh, held_));
  // Receiving the same id again in this run adds nothing: the history ends up with one entry per
  // id.
  ASSERT_TRUE(receive_group_message(client_, fresh, held_));

  const auto& messages = client_.state().conversations.at(group.id).messages;
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].body.id, earlier.body.id);
  EXPECT_EQ(messages[1].body.id, fresh.body.id);
}

TEST_F(GroupMessageTest, ChannelKeysAreKeptOncePerEpoch) {
  GroupMeta channel = owned_group(GroupKind::kChannel);
  channel.epoch = 1;
  client_.state().groups = {{channel.id, channel}};
  // Before any key arrives, asking for the epoch's key reports it unavailable.
  EXPECT_EQ(channel_key(client_, channel.id, 1).error(),
            ClientError::invalid_input("channel key not available on this device"));

  const Control first = channel_key_control(channel);
  auto received = receive_group_message(client_, message_from(kOwner, channel, first), held_);
  ASSERT_TRUE(received) << received.error().message();
  // A key at the held version brings no notice, so nothing is returned as a message.
  EXPECT_EQ(*received, std::nullopt);
  auto key = channel_key(client_, channel.id, 1);
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_EQ(base64url_encode_secret(key->to_bytes()),
            std::get<Control::ChannelKey>(first.value).seed);
  // The key is stored together with the saved conversation, as read back from the saved state.
  EXPECT_TRUE(saved_state().conversations.contains(channel.id));

  // A second key for the same epoch never replaces the first.
  ASSERT_TRUE(
      receive_group_message(client_, message_from(kOwner, channel, channel_key_control(channel)),
                            held_));
  EXPECT_EQ(base64url_encode_secret(channel_key(client_, channel.id, 1)->to_bytes()),
            std::get<Control::ChannelKey>(first.value).seed);

  // An undecodable seed for a new epoch is refused, and no key is kept for that epoch.
  Control unreadable = channel_key_control(channel);
  std::get<Control::ChannelKey>(unreadable.value).seed = secret_text("not base64url!");
  std::get<Control::ChannelKey>(unreadable.value).epoch = 2;
  EXPECT_EQ(
      receive_group_message(client_, message_from(kOwner, channel, unreadable), held_).error(),
      ClientError::invalid_input("channel key"));
  EXPECT_EQ(channel_key(client_, channel.id, 2).error(),
            ClientError::invalid_input("channel key not available on this device"));
}

TEST_F(GroupMessageTest, StoredChannelKeysThatDoNotDecode) {
  // Entries are placed in the secrets directly, bypassing the checks a received key goes through.
  auto& keys = client_.secrets().channel_keys;
  keys.emplace_back(secret_text("g"), 1, 4, secret_text("AAAA"));
  keys.emplace_back(secret_text("g"), 2, 1, secret_text("not base64url!"));
  keys.emplace_back(secret_text("g"), 3, 1, secret_text("AAAA"));
  EXPECT_EQ(channel_key(client_, "g", 1).error().kind(), ClientErrorKind::Crypto);
  // The seed that is not base64url reports locked, while the other two seeds decode but give a
  // Crypto error.
  EXPECT_EQ(channel_key(client_, "g", 2).error(), ClientError::locked());
  EXPECT_EQ(channel_key(client_, "g", 3).error().kind(), ClientErrorKind::Crypto);
}

}  // namespace
}  // namespace vova::client::testing::group_message_test
