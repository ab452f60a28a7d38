/*
 * Tests for open_message_at, run on the MessagingTest fixture. The fixture adds messages to
 * conversation "c" and exposes both the in-memory copy and the last saved state. Each test opens
 * at the fixed time kOpenNow and checks the returned copy against what stays in memory and on
 * disk. The tests cover these cases: read-once content handed out once, the read time set only on
 * the first open, hidden lines withheld, outgoing and expired messages returned untouched, expiry
 * swept first, and a failed save rolled back so that a retry still shows the content.
 */
#include "vova/client/messaging/message_opening.h"

#include <gtest/gtest.h>

#include "messaging/test_client.h"

namespace vova::client {
namespace {

// A fixed clock value, so read_at and expiry checks compare against a known number instead of the
// wall clock.
constexpr int64_t kOpenNow = 1'700'000'000;

class MessageOpeningTest : public testing::MessagingTest {};

TEST_F(MessageOpeningTest, UnknownConversationOrMessage) {
  add_message("m");
  // A missing conversation and a missing message both give the same not_found("message") error, so
  // callers cannot tell which id was wrong.
  EXPECT_EQ(open_message_at(client_, "x", "m", kOpenNow).error(), ClientError::not_found("message"));
  EXPECT_EQ(open_message_at(client_, "c", "x", kOpenNow).error(), ClientError::not_found("message"));
}

TEST_F(MessageOpeningTest, ReadOnceHandsTheContentOutOnce) {
  add_message("m", [](StoredMessage& m) { m.body.policy.read_once = true; });
  auto first = open_message_at(client_, "c", "m", kOpenNow);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->body.text, secret_text("hello"));
  EXPECT_EQ(first->body.attachments.size(), 1u);
  EXPECT_EQ(first->read_at, kOpenNow);
  // The stored copy is already wiped and marked expired after this first open, while `first` still
  // carries the text and its one attachment.
  EXPECT_TRUE(stored().expired);
  EXPECT_EQ(stored().body.text, std::nullopt);
  // Compares against the saved state as well, so the wipe is shown to have reached disk and not
  // just memory.
  EXPECT_EQ(saved_state().conversations.at("c").messages.at(0), stored());

  auto second = open_message_at(client_, "c", "m", kOpenNow + 60);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->expired);
  EXPECT_EQ(second->body.text, std::nullopt);
  EXPECT_TRUE(second->body.attachments.empty());
  // read_at keeps the first open's time; opening again at kOpenNow + 60 does not move it.
  EXPECT_EQ(second->read_at, kOpenNow);
}

TEST_F(MessageOpeningTest, FirstOpenSetsTheReadTimeOnce) {
  add_message("m");
  EXPECT_EQ(open_message_at(client_, "c", "m", kOpenNow)->read_at, kOpenNow);
  auto again = open_message_at(client_, "c", "m", kOpenNow + 5);
  EXPECT_EQ(again->read_at, kOpenNow);
  EXPECT_EQ(again->body.text, secret_text("hello"));
  EXPECT_FALSE(stored().expired);
  EXPECT_EQ(saved_state().conversations.at("c").messages.at(0).read_at, kOpenNow);
}

TEST_F(MessageOpeningTest, HiddenLinesNeverLeaveThroughOpening) {
  add_message("m", [](StoredMessage& m) {
    m.body.text.reset();
    m.body.brinted = std::vector<SecretText>{secret_text("one"), secret_text("two")};
    m.brinted_total = 2;
    m.body.policy.read_once = true;
  });
  auto opened = open_message_at(client_, "c", "m", kOpenNow);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->body.brinted, std::nullopt);
  EXPECT_EQ(opened->read_at, kOpenNow);
  // The lines stay for reveal_line, read-once or not.
  EXPECT_FALSE(stored().expired);
  // The read-once flag does not wipe a message that has brinted lines, so both lines are still
  // stored after opening.
  EXPECT_EQ(stored().body.brinted->size(), 2u);
}

TEST_F(MessageOpeningTest, OutgoingAndExpiredMessagesAreGivenUnchangedWithoutSaving) {
  add_message("out", [](StoredMessage& m) {
    m.outgoing = true;
    m.body.policy.read_once = true;
  });
  add_message("old", [](StoredMessage& m) { wipe_message(m); });
  const State before = client_.state();
  // With saves failing, any attempt to save would come back as an error, so success on both ids
  // shows that these paths never save.
  break_saves();
  for (const char* id : {"out", "old"}) {
    SCOPED_TRACE(id);
    auto opened = open_message_at(client_, "c", id, kOpenNow);
    ASSERT_TRUE(opened) << opened.error().message();
    // read_at stays unset because both paths return before the read time is touched.
    EXPECT_EQ(opened->read_at, std::nullopt);
  }
  EXPECT_EQ(client_.state(), before);
  repair_saves();
}

TEST_F(MessageOpeningTest, ExpiryRunsFirst) {
  // An expires_at equal to the open time already counts as expired, because the expiry sweep runs
  // before the message is looked up.
  add_message("m", [](StoredMessage& m) { m.body.policy.expires_at = kOpenNow; });
  auto opened = open_message_at(client_, "c", "m", kOpenNow);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->expired);
  EXPECT_EQ(opened->body.text, std::nullopt);
}

TEST_F(MessageOpeningTest, AFailedSaveLeavesAReadOnceMessageUnread) {
  add_message("m", [](StoredMessage& m) { m.body.policy.read_once = true; });
  const StoredMessage before = stored();
  break_saves();
  auto failed = open_message_at(client_, "c", "m", kOpenNow);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ClientErrorKind::Io);
  // The rollback restores the whole message, including read_at, the read-once content and the
  // expired flag.
  EXPECT_EQ(stored(), before);
  repair_saves();
  auto retried = open_message_at(client_, "c", "m", kOpenNow);
  ASSERT_TRUE(retried);
  // After saves work again, the retry still gets the content, so the failed attempt consumed
  // nothing.
  EXPECT_EQ(retried->body.text, secret_text("hello"));
  EXPECT_TRUE(stored().expired);
}

}  // namespace
}  // namespace vova::client
