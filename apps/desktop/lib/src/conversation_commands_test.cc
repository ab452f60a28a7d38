/*
 * Tests the conversation commands by calling them straight out of a CommandSet that only
 * add_conversation_commands fills, against a client whose state holds this account and one
 * contact, Bob. The add helper writes stored messages directly into client state, so each test
 * shapes exactly the message fields it needs and then checks the JSON the command returns. The
 * tests cover the list row (preview text, title, kind, order, counts), the message list in sent
 * order with locked content withheld, opening a view-once message, revealing hidden lines one at a
 * time, and starting a direct conversation.
 */
#include <gtest/gtest.h>

#include <functional>

#include "command_groups.h"
#include "keystore/test_support.h"
#include "vova/client/keystore/state_file.h"
#include "vova/client/state/ids.h"

namespace vova::desktop {
namespace {

using client::StoredMessage;

// kMe is the client's own account and kBob a stored contact. kStranger is no contact, so a title
// built from it falls back to the first eight characters of its id.
constexpr const char* kMe = "00000000-0000-4000-8000-00000000000a";
constexpr const char* kBob = "00000000-0000-4000-8000-00000000000b";
constexpr const char* kStranger = "12345678-0000-4000-8000-00000000000c";

class ConversationCommandsTest : public ::testing::Test {
 protected:
  // Bob is stored with user name "bob" and no nickname, which the titles and "from" fields below
  // rely on until a test sets display_name.
  static client::State own_state() {
    client::State state;
    state.account_id = kMe;
    state.device_id = "00000000-0000-4000-8000-0000000000d1";
    state.contacts[kBob] = client::Contact{.account_id = kBob, .username = "bob"};
    return state;
  }

  // Calls the named account command on the test client the way the dispatcher does, with an empty
  // object when no arguments are given.
  CommandResult run(std::string_view name, const Json& args = Json::object()) {
    return commands.account_commands.find(name)->second(client, args);
  }

  // Adds a message to conversation `conv` (made when missing, with this account and Bob).
  StoredMessage& add(const std::string& conv, std::string id,
                     const std::function<void(StoredMessage&)>& change = {}) {
    // operator[] creates the conversation on first use, so the id and default members are filled
    // in here to give conversation_view a complete record.
    client::Conversation& conversation = client.state().conversations[conv];
    conversation.id = conv;
    if (conversation.members.empty()) conversation.members = {kMe, kBob};
    StoredMessage message;
    message.body.id = std::move(id);
    message.body.conv = conv;
    message.body.text = client::secret_text("hi");
    message.from_account = kBob;
    message.at = 100;
    message.body.sent_at = 100;
    // The change runs after the defaults (from Bob, text "hi", at and sent_at 100), so a case
    // overrides only the fields it names.
    if (change) change(message);
    conversation.messages.push_back(std::move(message));
    // The returned reference points into the vector, so the next push_back to the same
    // conversation may invalidate it.
    return conversation.messages.back();
  }

  client::testing::ScratchDir dir;
  client::Client client =
      client::testing::make_client(dir.path(), client::testing::sample_secrets(), own_state());
  // Only the conversation commands are registered, so these tests do not depend on the other
  // command groups.
  CommandSet commands = [] {
    CommandSet set;
    add_conversation_commands(set);
    return set;
  }();
};

TEST_F(ConversationCommandsTest, ListPreviewsTheLastMessageWithoutGivingProtectedContentAway) {
  // With no conversations the list is an empty JSON array, not null.
  EXPECT_EQ(run("conversations"), Json::array());
  struct Case {
    const char* what;
    std::function<void(StoredMessage&)> change;
    Json last_text;
  };
  // Each case walks one branch of last_text in its order: a notice wins, then expiry, then
  // outgoing, then hidden lines or an unread protected policy. So "outgoing read-once" still
  // previews its text, "read view-once" shows the text once read_at is set, and hidden lines keep
  // the fixed title even after reading.
  const Case cases[] = {
      {"plain", {}, "hi"},
      {"notice", [](StoredMessage& m) { m.notice = "Bob joined"; }, "Bob joined"},
      {"expired", [](StoredMessage& m) { client::wipe_message(m); }, "Message deleted"},
      {"outgoing read-once",
       [](StoredMessage& m) {
         m.outgoing = true;
         m.body.policy.read_once = true;
       },
       "hi"},
      {"outgoing without text",
       [](StoredMessage& m) {
         m.outgoing = true;
         m.body.text.reset();
       },
       nullptr},
      {"unread view-once", [](StoredMessage& m) { m.body.policy.read_once = true; },
       "View-once message"},
      {"read view-once",
       [](StoredMessage& m) {
         m.body.policy.read_once = true;
         m.read_at = 5;
       },
       "hi"},
      {"unread delete-after-reading",
       [](StoredMessage& m) { m.body.policy.expire_after_read_secs = 60; }, "Protected message"},
      {"hidden lines, even when read",
       [](StoredMessage& m) {
         m.body.brinted = std::vector<client::SecretText>{client::secret_text("x")};
         m.read_at = 5;
       },
       "Rariv-Oduzeze message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared on each round so the only conversation and message in the list belong to this case.
    client.state().conversations.clear();
    add("c1", "m", c.change);
    auto list = run("conversations");
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0]["last_text"], c.last_text);
  }
}

// Times are 20 for c-new, 10 for c-old and c-same, 5 for g and none for c-empty, which gives the
// expected order below.
TEST_F(ConversationCommandsTest, ListTitlesKindsAndOrder) {
  add("c-old", "a", [](StoredMessage& m) { m.at = 10; });
  add("c-new", "b", [](StoredMessage& m) {
    m.at = 20;
    m.body.attachments.emplace_back();
  });
  add("c-same", "c", [](StoredMessage& m) { m.at = 10; });
  // Built from id, members and an empty message list. kStranger is no contact, so the title is the
  // id's first eight characters, and with no message last_text and last_at are null.
  client.state().conversations["c-empty"] = {"c-empty", {kMe, kStranger}, {}};
  // Bob is both the owner and the only member of group g. This account is in neither list, so the
  // row reports owner false and member false, while the group name replaces the member-based
  // title.
  client::GroupMeta group{.id = "g", .name = "Team", .owners = {kBob}, .members = {kBob}};
  client.state().groups["g"] = group;
  // The conversation id equals the group key, which is how conversation_view finds the group
  // record.
  add("g", "d", [](StoredMessage& m) { m.at = 5; });

  auto list = run("conversations");
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> order;
  for (const Json& view : *list) order.push_back(view["id"]);
  // Newest first; equal times keep id order; no message counts as 0 and goes last.
  EXPECT_EQ(order, (std::vector<std::string>{"c-new", "c-old", "c-same", "g", "c-empty"}));

  const Json& newest = (*list)[0];
  EXPECT_EQ(newest["title"], "bob");
  EXPECT_EQ(newest["kind"], "direct");
  EXPECT_EQ(newest["member"], true);
  EXPECT_EQ(newest["owner"], false);
  // count is the number of stored messages in the conversation, here the one message added.
  EXPECT_EQ(newest["count"], 1);
  EXPECT_EQ(newest["last_has_attachment"], true);
  const Json& grouped = (*list)[3];
  EXPECT_EQ(grouped["title"], "Team");
  EXPECT_EQ(grouped["kind"], "group");
  EXPECT_EQ(grouped["member"], false);  // this account was removed
  const Json& empty = (*list)[4];
  EXPECT_EQ(empty["title"], "12345678");
  EXPECT_EQ(empty["last_text"], nullptr);
  EXPECT_EQ(empty["last_at"], nullptr);
  EXPECT_EQ(empty["count"], 0);
  EXPECT_EQ(empty["last_has_attachment"], false);

  // A nickname replaces the user name in the direct title, because contact_name prefers
  // display_name.
  client.state().contacts[kBob].display_name = "Bobby";
  EXPECT_EQ((*run("conversations"))[0]["title"], "Bobby");
}

TEST_F(ConversationCommandsTest, MessagesInSendingOrderWithLockedOnesEmpty) {
  // Both failures are checked before any message exists: an unknown conversation id and a missing
  // conv field each give their own error.
  EXPECT_EQ(run("messages", {{"conv", "nope"}}), command_error("No such conversation"));
  EXPECT_EQ(run("messages"), command_error("missing field conv"));

  // Stored order is later (200), locked (50), mine (100). The command must return them sorted by
  // sent_at as locked, mine, later.
  add("c", "later", [](StoredMessage& m) { m.body.sent_at = 200; });
  // An unread read-once message from Bob is not open, so its text and attachment list are
  // withheld, while attachment_count still reports 1.
  add("c", "locked", [](StoredMessage& m) {
    m.body.sent_at = 50;
    m.body.policy.read_once = true;
    m.body.attachments.push_back(
        {"blob", client::secret_text("key"), "a.pdf", 9, "application/pdf", 1});
  });
  // An outgoing message always counts as open, so its text and attachment are shown despite
  // read_once. m.at = 1 plays no part in the order because sent_at already differs.
  add("c", "mine", [](StoredMessage& m) {
    m.body.sent_at = 100;
    m.at = 1;
    m.outgoing = true;
    m.from_account = kMe;
    m.suite = 3;
    m.body.policy.read_once = true;
    m.body.attachments.push_back({"blob", client::secret_text("key"), "b.txt", 3, {}, 3});
  });
  auto views = run("messages", {{"conv", "c"}});
  ASSERT_TRUE(views) << views.error();
  ASSERT_EQ(views->size(), 3u);
  EXPECT_EQ((*views)[0]["id"], "locked");
  EXPECT_EQ((*views)[1]["id"], "mine");
  EXPECT_EQ((*views)[2]["id"], "later");

  const Json& locked = (*views)[0];
  EXPECT_EQ(locked["locked"], true);
  EXPECT_EQ(locked["text"], nullptr);
  EXPECT_EQ(locked["attachments"], Json::array());
  EXPECT_EQ(locked["attachment_count"], 1);
  EXPECT_EQ(locked["from"], "bob");
  EXPECT_EQ(locked["policy"]["read_once"], true);
  const Json& mine = (*views)[1];
  EXPECT_EQ(mine["locked"], false);
  EXPECT_EQ(mine["text"], "hi");
  // from_account is kMe, which is no contact, so contact_name finds nothing and the view falls
  // back to "You".
  EXPECT_EQ(mine["from"], "You");
  EXPECT_EQ(mine["level"], "ultra");
  // The attachment was given no mime, so its view carries null for it.
  EXPECT_EQ(mine["attachments"],
            (Json{{{"mime", nullptr}, {"name", "b.txt"}, {"save_name", "b.txt"}, {"size", 3}}}));
  // Blob ids and keys never reach the page.
  EXPECT_EQ(views->dump().find("blob"), std::string::npos);
}

TEST_F(ConversationCommandsTest, OpeningAViewOnceMessageShowsItOnce) {
  add("c", "m", [](StoredMessage& m) { m.body.policy.read_once = true; });
  EXPECT_EQ(run("open_message", {{"conv", "c"}}), command_error("missing field id"));
  EXPECT_EQ(run("open_message", {{"conv", "c"}, {"id", "x"}}), command_error("not found: message"));
  // Opening returns the content once. Afterwards the message is expired, so the list shows no text
  // and locked false, because locked is set only for unopened messages that have not expired, and
  // the preview turns to "Message deleted".
  auto opened = run("open_message", {{"conv", "c"}, {"id", "m"}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ((*opened)["text"], "hi");
  EXPECT_EQ((*opened)["locked"], false);
  auto listed = run("messages", {{"conv", "c"}});
  EXPECT_EQ((*listed)[0]["expired"], true);
  EXPECT_EQ((*listed)[0]["text"], nullptr);
  EXPECT_EQ((*listed)[0]["locked"], false);
  EXPECT_EQ((*run("conversations"))[0]["last_text"], "Message deleted");
}

TEST_F(ConversationCommandsTest, RevealLineGivesOneLineAtATime) {
  add("c", "m", [](StoredMessage& m) {
    m.body.text.reset();
    m.body.brinted =
        std::vector<client::SecretText>{client::secret_text("one"), client::secret_text("two")};
    // A non-zero brinted_total makes the view report brinted true and gives reveal_line its total.
    m.brinted_total = 2;
  });
  add("c", "out", [](StoredMessage& m) { m.outgoing = true; });
  // Opening shows no text, since message_is_open returns false for any incoming message whose body
  // still holds hidden lines.
  auto opened = run("open_message", {{"conv", "c"}, {"id", "m"}});
  EXPECT_EQ((*opened)["brinted"], true);
  EXPECT_EQ((*opened)["text"], nullptr);
  // Each call hands out the next line with its 1-based number. Once both are given, the reply is
  // only done true.
  EXPECT_EQ(run("reveal_line", {{"conv", "c"}, {"id", "m"}}),
            (Json{{"line", "one"}, {"n", 1}, {"total", 2}}));
  EXPECT_EQ(run("reveal_line", {{"conv", "c"}, {"id", "m"}}),
            (Json{{"line", "two"}, {"n", 2}, {"total", 2}}));
  EXPECT_EQ(run("reveal_line", {{"conv", "c"}, {"id", "m"}}), (Json{{"done", true}}));
  // Asking for a line of an outgoing message is refused with an invalid-input error.
  EXPECT_EQ(run("reveal_line", {{"conv", "c"}, {"id", "out"}}),
            command_error("invalid input: the sender keeps no copy of an Rariv-Oduzeze message"));
}

TEST_F(ConversationCommandsTest, StartDirectWithAContactOnly) {
  EXPECT_EQ(run("start_direct"), command_error("missing field account_id"));
  // Only a stored contact may be the other side; an unknown account gives not found with its id.
  EXPECT_EQ(run("start_direct", {{"account_id", kStranger}}),
            command_error(std::string("not found: ") + kStranger));
  // The reply names the conversation by conversation_id over both accounts, so it is the same id
  // every time for this pair.
  EXPECT_EQ(run("start_direct", {{"account_id", kBob}}),
            (Json{{"conv", client::conversation_id({kMe, kBob})}}));
}

}  // namespace
}  // namespace vova::desktop
