/*
 * Tests reveal_line_at on a fixture client: line order and numbering, the read mark, messages
 * without lines, and a failed save. add_lines stores a message whose text is cleared and whose
 * lines and total are set, giving reveals something to consume. After reveals, the in-memory
 * message is compared with the saved state to show each change reached disk.
 */
#include "vova/client/messaging/line_reveal.h"

#include <gtest/gtest.h>

#include "messaging/test_client.h"
#include "vova/client/messaging/message_opening.h"

namespace vova::client {
namespace {

constexpr int64_t kRevealNow = 1'700'000'000;
constexpr const char* kRefusal = "the sender keeps no copy of an Rariv-Oduzeze message";

class LineRevealTest : public testing::MessagingTest {
 protected:
  void add_lines(std::string id, std::vector<SecretText> lines) {
    add_message(std::move(id), [&](StoredMessage& m) {
      m.body.text.reset();
      // The total is read before the next step moves the vector out.
      m.brinted_total = lines.size();
      m.body.brinted = std::move(lines);
    });
  }
};

TEST_F(LineRevealTest, RevealsOneLineAtATimeUntilTheMessageIsGone) {
  add_lines("m", {secret_text("one"), secret_text("two"), secret_text("three")});
  // Opening sets read_at to kRevealNow, so reveals at kRevealNow + 1 must leave it as it is.
  ASSERT_TRUE(open_message_at(client_, "c", "m", kRevealNow));
  struct Step {
    uint64_t n;
    const char* line;
    bool expired_after;
  };
  // Expected number, line and expired flag after each reveal; only the third empties the list.
  const Step steps[] = {{1, "one", false}, {2, "two", false}, {3, "three", true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    auto revealed = reveal_line_at(client_, "c", "m", kRevealNow + 1);
    ASSERT_TRUE(revealed) << revealed.error().message();
    ASSERT_TRUE(revealed->has_value());
    EXPECT_EQ((*revealed)->n, step.n);
    EXPECT_EQ((*revealed)->total, 3u);
    EXPECT_EQ((*revealed)->line, secret_text(step.line));
    EXPECT_EQ(stored().expired, step.expired_after);
    // Each reveal must already be saved, matching memory.
    EXPECT_EQ(saved_state().conversations.at("c").messages.at(0), stored());
  }
  EXPECT_EQ(stored().body.brinted, std::nullopt);
  EXPECT_EQ(stored().read_at, kRevealNow);  // set by the open, never moved
  // A fourth call finds no list and returns an empty optional, not an error.
  EXPECT_EQ(reveal_line_at(client_, "c", "m", kRevealNow + 2), std::nullopt);
}

TEST_F(LineRevealTest, TheFirstRevealMarksTheMessageRead) {
  add_lines("m", {secret_text("one"), secret_text("two")});
  // With no open beforehand, the first reveal itself sets read_at.
  ASSERT_TRUE(reveal_line_at(client_, "c", "m", kRevealNow));
  EXPECT_EQ(stored().read_at, kRevealNow);
  EXPECT_EQ(stored().brinted_revealed, 1u);
}

TEST_F(LineRevealTest, MessagesWithoutLines) {
  add_message("plain");
  add_message("out", [](StoredMessage& m) { m.outgoing = true; });
  // An empty list exercises the expiry path without any line being revealed.
  add_lines("empty", {});
  const StoredMessage plain = stored(0);

  // A plain message has no list: empty result, and the stored message is unchanged.
  EXPECT_EQ(reveal_line_at(client_, "c", "plain", kRevealNow), std::nullopt);
  EXPECT_EQ(stored(0), plain);
  // Refused for every outgoing message, whether it had lines or not.
  EXPECT_EQ(reveal_line_at(client_, "c", "out", kRevealNow).error(),
            ClientError::invalid_input(kRefusal));
  // An unknown message id fails in the lookup with not_found.
  EXPECT_EQ(reveal_line_at(client_, "c", "x", kRevealNow).error(), ClientError::not_found("message"));
  // An empty list is a message whose lines are all gone.
  EXPECT_EQ(reveal_line_at(client_, "c", "empty", kRevealNow), std::nullopt);
  EXPECT_TRUE(stored(2).expired);
  EXPECT_EQ(stored(2).body.brinted, std::nullopt);
  EXPECT_TRUE(saved_state().conversations.at("c").messages.at(2).expired);
}

TEST_F(LineRevealTest, AFailedSaveKeepsTheLine) {
  add_lines("m", {secret_text("only")});
  const StoredMessage before = stored();
  // While saves fail, the reveal must return an Io error and roll back.
  break_saves();
  auto failed = reveal_line_at(client_, "c", "m", kRevealNow);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ClientErrorKind::Io);
  // Nothing revealed is lost: the line, counter and read mark are as before.
  EXPECT_EQ(stored(), before);
  repair_saves();
  auto retried = reveal_line_at(client_, "c", "m", kRevealNow);
  ASSERT_TRUE(retried && retried->has_value());
  EXPECT_EQ((*retried)->line, secret_text("only"));
  EXPECT_EQ((*retried)->n, 1u);
}

}  // namespace
}  // namespace vova::client
