/*
 * Tests expire_messages_at at a fixed kNow: a table of policy and read-time cases, what an expired
 * message keeps, the removal of view copies, and that the sweep writes only when something
 * changed. Each table case clears the conversations and adds one message, so every count belongs
 * to that case alone.
 */
#include "vova/client/messaging/message_expiry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "messaging/test_client.h"

namespace vova::client::message_expiry_test {
namespace {

constexpr int64_t kNow = 1'700'000'000;
constexpr int64_t kMaxTime = std::numeric_limits<int64_t>::max();

class MessageExpiryTest : public testing::MessagingTest {};

TEST_F(MessageExpiryTest, DeadlinesDecideWhichMessagesLoseTheirContent) {
  struct Case {
    const char* what;
    std::optional<int64_t> expires_at;
    std::optional<uint64_t> after_read;
    std::optional<int64_t> read_at;
    bool expires;
  };
  // Worked numbers: read at kNow - 10 with a 10-second delay is due exactly at kNow, while read at
  // kNow - 9 leaves one second. A uint64 maximum delay saturates to never, as does a delay of the
  // largest time. A delay of 0 on an unread message never starts.
  const Case cases[] = {
      {"deletion time is now", kNow, {}, {}, true},
      {"deletion time passed", kNow - 100, {}, {}, true},
      {"deletion time ahead", kNow + 1, {}, {}, false},
      {"read, delay just ran out", {}, 10, kNow - 10, true},
      {"read, one second left", {}, 10, kNow - 9, false},
      {"read, deletion time earlier than the delay", kNow, 10, kNow - 5, true},
      {"read, delay earlier than a later deletion time", kNow + 100, 10, kNow - 10, true},
      {"unread, only a delay", {}, 0, {}, false},
      {"read, delay that overflows means never",
       {},
       std::numeric_limits<uint64_t>::max(),
       kNow,
       false},
      {"read, delay up to the largest time", {}, static_cast<uint64_t>(kMaxTime), kNow, false},
      {"read, delay overflows but deletion time passed", kNow, std::numeric_limits<uint64_t>::max(),
       kNow, true},
      {"no policy", {}, {}, kNow - 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client_.state().conversations.clear();
    add_message("m", [&](StoredMessage& m) {
      m.body.policy.expires_at = c.expires_at;
      m.body.policy.expire_after_read_secs = c.after_read;
      m.body.policy.read_once = true;  // plays no part in the sweep
      m.read_at = c.read_at;
    });
    auto count = expire_messages_at(client_, kNow);
    ASSERT_TRUE(count) << count.error().message();
    EXPECT_EQ(*count, c.expires ? 1u : 0u);
    EXPECT_EQ(stored().expired, c.expires);
    EXPECT_EQ(stored().body.text.has_value(), !c.expires);
    // The wipe drops both the text and the attachments.
    EXPECT_EQ(stored().body.attachments.empty(), c.expires);
  }
}

// An expired message keeps its id, policy, read time and line total but loses its lines, and that
// state is saved. A later sweep does not count it again.
TEST_F(MessageExpiryTest, AnExpiredMessageKeepsItsFramesAndIsNotCountedAgain) {
  add_message("m", [](StoredMessage& m) {
    m.body.policy.expires_at = kNow;
    m.body.brinted = std::vector<SecretText>{secret_text("line")};
    m.brinted_total = 1;
    m.read_at = kNow - 1;
  });
  add_message("n");
  EXPECT_EQ(expire_messages_at(client_, kNow), 1u);
  const StoredMessage& gone = stored(0);
  EXPECT_EQ(gone.body.id, "m");
  EXPECT_EQ(gone.body.brinted, std::nullopt);
  EXPECT_EQ(gone.body.policy.expires_at, kNow);
  EXPECT_EQ(gone.read_at, kNow - 1);
  EXPECT_EQ(gone.brinted_total, 1u);
  EXPECT_EQ(saved_state().conversations.at("c").messages.at(0), gone);
  EXPECT_FALSE(stored(1).expired);
  EXPECT_EQ(expire_messages_at(client_, kNow + 1000), 0u);
}

TEST_F(MessageExpiryTest, ViewCopiesGoWhenTheirTimeIsUp) {
  const auto path = [&](const char* name) { return (dir_.path() / name).string(); };
  std::ofstream(path("due")) << "x";
  std::ofstream(path("later")) << "x";
  // "missing" has no file but is due, so its entry still goes; "due" at kNow is due because its
  // time is not after now.
  client_.state().protected_views = {
      {path("due"), kNow}, {path("missing"), kNow - 5}, {path("later"), kNow + 1}};
  // Dropped views are not counted in the returned number.
  EXPECT_EQ(expire_messages_at(client_, kNow), 0u);
  EXPECT_FALSE(std::filesystem::exists(path("due")));
  EXPECT_TRUE(std::filesystem::exists(path("later")));
  const std::vector<std::pair<std::string, int64_t>> left = {{path("later"), kNow + 1}};
  EXPECT_EQ(client_.state().protected_views, left);
  // Saved even though no message expired.
  EXPECT_EQ(saved_state().protected_views, left);
}

TEST_F(MessageExpiryTest, SavesOnlyWhenSomethingChanged) {
  add_message("m", [](StoredMessage& m) { m.body.policy.expires_at = kNow + 10; });
  break_saves();
  // Nothing due: nothing is written, so the broken disk goes unnoticed.
  EXPECT_EQ(expire_messages_at(client_, kNow), 0u);
  // Something due: the save's error is returned and the wipe stays in memory.
  auto failed = expire_messages_at(client_, kNow + 10);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ClientErrorKind::Io);
  EXPECT_TRUE(stored().expired);
  repair_saves();
}

}  // namespace
}  // namespace vova::client::message_expiry_test
