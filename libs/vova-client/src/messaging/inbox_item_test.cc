// The checks an opened direct message must pass before it is stored.
#include "vova/client/messaging/inbox_item.h"

#include <gtest/gtest.h>

#include <functional>

#include "messaging/exchange_test_support.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/common/uuid.h"
#include "vova/client/messaging/send_message.h"
#include "vova/client/state/json_codec.h"
#include "vova/client/state/ids.h"

namespace vova::client {
namespace {

using Json = nlohmann::json;

class InboxItemTest : public testing::MessageExchangeTest {
 protected:
  // A valid direct message from Alice to Bob.
  Json body() const {
    // Two members in a fixed order, with the conversation id derived from them, which is what
    // receive_direct_message checks against.
    std::vector<std::string> members = {alice_account.account_id, bob_account.account_id};
    return Json{{"v", 1}, {"id", "m-1"}, {"conv", conversation_id(members)}, {"members", members},
                {"text", "hi"}, {"attachments", Json::array()}, {"sent_at", 1}};
  }

  // Members: Alice, Bob and `extra` more canonical ids, with the matching conversation id.
  static void with_members(Json& b, size_t extra) {
    // New random UUIDs are canonical, so only the member count changes what is checked. Alice and
    // Bob plus 254 extra gives 256 members.
    std::vector<std::string> members = b["members"];
    for (size_t i = 0; i < extra; ++i) members.push_back(*new_random_uuid());
    b["members"] = members;
    b["conv"] = conversation_id(members);
  }

  static Json lines(size_t n) {
    Json out = Json::array();
    // Lines are numbered text. lines(0) gives an empty array, which counts as malformed.
    for (size_t i = 0; i < n; ++i) out.push_back("line " + std::to_string(i));
    return out;
  }

  ClientResult<std::optional<StoredMessage>> process(const InboxItem& item) {
    // A fresh run per call means no sender, key, prekey or held-id cache carries over between
    // calls. The redelivery test shares one run on purpose.
    InboxRun run;
    return process_inbox_item(bob, item, run);
  }
};

// Each case changes a valid body. It then expects either the exact text "invalid input: " followed
// by the refusal with nothing stored, or exactly one stored message.
TEST_F(InboxItemTest, DirectMessageChecks) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* refusal;  // nullptr: stored
    // Brinted cases send at kSuiteUltra so that they get past the suite check, which is tested
    // separately with kSuiteStrong.
    SuiteId suite = kSuiteBase;
  };
  const Case cases[] = {
      {"plain", [](Json&) {}, nullptr},
      {"without me", [&](Json& b) { b["members"] = {alice_account.account_id}; }, "membership mismatch"},
      {"group update", [](Json& b) { b["control"] = {{"type", "group_update"}, {"summary", "s"}}; },
       "control message outside a group"},
      {"call among three",
       [](Json& b) {
         // Three members plus a call control must be refused, even though a call_end between two
         // is taken.
         with_members(b, 1);
         b["control"] = {{"type", "call_end"}, {"call_id", "c"}, {"reason", "r"}};
       },
       "call signaling outside a direct conversation"},
      {"256 members", [](Json& b) { with_members(b, 254); }, nullptr},
      {"257 members", [](Json& b) { with_members(b, 255); }, "member ids"},
      {"upper-case member",
       [](Json& b) {
         std::vector<std::string> members = b["members"];
         members.push_back("AAAAAAAA-0000-4000-8000-000000000000");
         b["members"] = members;
         b["conv"] = conversation_id(members);
       },
       "member ids"},
      {"other conversation", [](Json& b) { b["conv"] = std::string(32, '0'); },
       "conversation id does not match members"},
      {"lines and text", [](Json& b) { b["brinted"] = lines(2); }, "malformed Rariv-Oduzeze message",
       kSuiteUltra},
      {"no lines", [](Json& b) { b.erase("text"); b["brinted"] = lines(0); },
       "malformed Rariv-Oduzeze message", kSuiteUltra},
      {"501 lines", [](Json& b) { b.erase("text"); b["brinted"] = lines(501); },
       "malformed Rariv-Oduzeze message", kSuiteUltra},
      {"500 lines", [](Json& b) { b.erase("text"); b["brinted"] = lines(500); }, nullptr, kSuiteUltra},
      {"lines below ultra", [](Json& b) { b.erase("text"); b["brinted"] = lines(1); },
       "Rariv-Oduzeze message below Ultra level", kSuiteStrong},
      {"lines and files",
       [](Json& b) {
         b.erase("text");
         b["brinted"] = lines(1);
         b["attachments"] = {{{"blob_id", "b"}, {"key", "k"}, {"name", "n"}, {"size", 1}, {"suite", 3}}};
       },
       "malformed Rariv-Oduzeze message", kSuiteUltra},
      // What a sender may not send is not kept for ever and sealed again at every save.
      {"text of the whole sending limit", [](Json& b) { b["text"] = std::string(kMaxMessageBody, 'x'); },
       "message too large"},
      {"no body", [](Json& b) { b = Json{{"hello", 1}}; }, "message body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing between cases keeps one case's stored conversation from causing "conversation
    // members changed" in the next, and lets the empty check below stand.
    bob.state().conversations.clear();
    Json b = body();
    c.change(b);
    // item_from_alice seals the JSON as Alice's message to Bob at the case's suite.
    auto result = process(item_from_alice(b.dump(), c.suite));
    if (c.refusal != nullptr) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), std::string("invalid input: ") + c.refusal);
      EXPECT_TRUE(bob.state().conversations.empty());
      continue;
    }
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->suite, c.suite);
    // brinted_total counts the lines: 500 in the "500 lines" case and 0 in the other stored cases.
    EXPECT_EQ((*result)->brinted_total, b.contains("brinted") ? b["brinted"].size() : 0u);
    EXPECT_EQ(bob.state().conversations.at(b["conv"]).messages.size(), 1u);
  }
}

// Group messages skip the member checks of a direct conversation (the stored group decides
// who belongs), but not the rules every sender keeps.
TEST_F(InboxItemTest, GroupMessagesKeepTheSendingRulesToo) {
  GroupMeta group;
  group.creator = alice_account.account_id;
  group.nonce = std::string(32, '0');
  // The group id is derived from the creator and nonce, which keeps the record consistent.
  group.id = group_id(group.creator, group.nonce);
  group.name = "Team";
  group.owners = {alice_account.account_id};
  group.members = {alice_account.account_id, bob_account.account_id};
  group.version = 1;
  struct Case {
    const char* name;
    std::function<void(MessageBody&)> change;
    const char* refusal;
    SuiteId suite;
  };
  const Case cases[] = {
      {"lines below ultra", [](MessageBody& b) { b.brinted = std::vector<SecretText>{"one"}; },
       "Rariv-Oduzeze message below Ultra level", kSuiteStrong},
      {"lines and text",
       [](MessageBody& b) {
         b.brinted = std::vector<SecretText>{"one"};
         b.text = "two";
       },
       "malformed Rariv-Oduzeze message", kSuiteUltra},
      {"501 lines", [](MessageBody& b) { b.brinted = std::vector<SecretText>(501, "line"); },
       "malformed Rariv-Oduzeze message", kSuiteUltra},
      {"text of the whole sending limit", [](MessageBody& b) { b.text = SecretText(kMaxMessageBody, 'x'); },
       "message too large", kSuiteBase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageBody b;
    b.id = "g-1";
    b.conv = group.id;
    b.members = group.members;
    b.sent_at = 1;
    b.group = group;
    c.change(b);
    // Each body carries the group, so a taken item would go down the group path. Every case is
    // refused first by the checks that come before that branch.
    auto result = process(item_from_alice(std::string_view(to_secret_json(b)), c.suite));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), std::string("invalid input: ") + c.refusal);
    EXPECT_TRUE(bob.state().conversations.empty());
    // Nothing of the group is kept either.
    EXPECT_TRUE(bob.state().groups.empty());
  }
}

// The relay can name any account as the sender of an item it makes up: nothing about that
// account may stay behind unless the item verifies.
TEST_F(InboxItemTest, AForgedItemLeavesNoContactBehind) {
  const testing::ServerAccount carol = register_account("carol");
  // The envelope is still sealed by Alice while the item names Carol, so the signer is not among
  // Carol's devices and verification fails.
  InboxItem forged = item_from_alice(body().dump());
  forged.sender_account = carol.account_id;
  const auto contacts_before = bob.state().contacts;
  auto result = process(forged);
  ASSERT_FALSE(result);
  EXPECT_EQ(bob.state().contacts, contacts_before);

  // A sender first seen in an item that verifies is learned.
  bob.state().contacts.erase(alice_account.account_id);
  ASSERT_TRUE(process(item_from_alice(body().dump())));
  ASSERT_TRUE(bob.state().contacts.contains(alice_account.account_id));
  // A learned contact is named "unknown-" plus the first 8 characters of the id, which
  // group_member_name passes over.
  EXPECT_EQ(bob.state().contacts.at(alice_account.account_id).username,
            "unknown-" + alice_account.account_id.substr(0, 8));
}

TEST_F(InboxItemTest, CallSignalIsHandedOverAndLeavesNoMessage) {
  Json b = body();
  // call_end between exactly two members is accepted and passed to call control.
  b["control"] = {{"type", "call_end"}, {"call_id", "c"}, {"reason", "r"}};
  auto result = process(item_from_alice(b.dump()));
  ASSERT_TRUE(result) << result.error().message();
  // Success with no message means the signal was handled and nothing was stored.
  EXPECT_FALSE(*result);
  EXPECT_TRUE(bob.state().conversations.empty());
}

TEST_F(InboxItemTest, RedeliveryIsStoredOnceAndAnsweredAgain) {
  const InboxItem item = item_from_alice(body().dump());
  auto first = process(item);
  // Each process call uses its own run, so only append_once against the stored conversation keeps
  // the second copy out.
  auto second = process(item);
  ASSERT_TRUE(first && *first && second && *second);
  EXPECT_EQ((*second)->body.id, "m-1");
  EXPECT_EQ(bob.state().conversations.at(body()["conv"]).messages.size(), 1u);

  // Within one run too, with another message stored in between.
  Json other = body();
  other["id"] = "m-2";
  InboxRun run;
  // m-1 comes again after m-2 within one run. Two messages with m-2 last shows that the repeat was
  // not appended.
  for (const InboxItem& again : {item, item_from_alice(other.dump()), item}) {
    ASSERT_TRUE(process_inbox_item(bob, again, run));
  }
  const auto& messages = bob.state().conversations.at(body()["conv"]).messages;
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].body.id, "m-2");
}

TEST_F(InboxItemTest, ConversationWithOtherMembersIsNotTakenOver) {
  Conversation& held = bob.state().conversations[body()["conv"]];
  held.id = body()["conv"];
  // The same conversation id held with Bob alone differs from the message's member set.
  held.members = {bob_account.account_id};
  auto result = process(item_from_alice(body().dump()));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "invalid input: conversation members changed");
}

TEST_F(InboxItemTest, PastDeletionTimeArrivesWiped) {
  Json b = body();
  // An expiry one second in the past makes the message arrive marked expired with its text
  // dropped.
  b["policy"] = {{"expires_at", static_cast<int64_t>(unix_now()) - 1}};
  auto result = process(item_from_alice(b.dump()));
  ASSERT_TRUE(result && *result);
  EXPECT_TRUE((*result)->expired);
  EXPECT_FALSE((*result)->body.text);
}

TEST_F(InboxItemTest, MetadataMustBeAMessageOfTheSigner) {
  // The body is valid, but the envelope metadata says File, so the kind check refuses it.
  auto result = process(item_from_alice(body().dump(), kSuiteBase, ContentKind::File));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "invalid input: sender metadata mismatch");

  InboxItem bad = item_from_alice(body().dump());
  // The envelope is decoded before the sender id is parsed, so this reaches the sender check.
  bad.sender_account = "not a uuid";
  EXPECT_EQ(process(bad).error().message(), "invalid input: sender id");
  // With both fields bad, the envelope error comes first, which shows the order of the checks.
  bad.envelope = "not base64!";
  EXPECT_EQ(process(bad).error().message(), "invalid input: envelope encoding");
}

}  // namespace
}  // namespace vova::client
