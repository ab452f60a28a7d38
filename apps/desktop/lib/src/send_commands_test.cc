/*
 * Tests for reading send arguments and for sending end to end. The table test feeds send_request
 * one expire_in at a time with a fixed now. When the value is accepted, it also runs
 * check_send_policy on the result, so a value can pass reading yet still be refused by the policy.
 * The profile test sends two files from Alice to Bob through the command dispatcher and checks the
 * sync counts on both sides.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "send_request.h"
#include "two_profiles_test_support.h"
#include "vova/client/messaging/send_policy.h"

namespace vova::desktop::testing {
namespace {

// The fixed clock; with it, an expire_in of 30 gives a deletion time of 1'700'000'030.
constexpr int64_t kNow = 1'700'000'000;
constexpr const char* kDeletionRefusal =
    "invalid input: deletion time must be between 30 seconds and 30 days from now";

// expire_in as the page may send it, and what the message then carries: a deletion time,
// none, or the policy's refusal (at reading, or when the policy is checked).
TEST(SendRequest, ExpireIn) {
  struct Case {
    Json expire_in;
    std::optional<int64_t> expires_at;
    const char* refusal;
  };
  // 2'592'001 is one second past 2'592'000; it is read into a deletion time that only the policy
  // refuses. int64 max fails at reading because now plus it overflows. uint64 max lies above the
  // int64 range and is dropped with no refusal.
  const Case cases[] = {
      {0, std::nullopt, nullptr},
      {-5, std::nullopt, nullptr},
      {2.5, std::nullopt, nullptr},
      {"30", std::nullopt, nullptr},
      {30, kNow + 30, nullptr},
      {2'592'000, kNow + 2'592'000, nullptr},
      {2'592'001, kNow + 2'592'001, kDeletionRefusal},
      {std::numeric_limits<int64_t>::max(), std::nullopt, kDeletionRefusal},
      {std::numeric_limits<uint64_t>::max(), std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expire_in.dump());
    auto request = send_request({{"expire_in", c.expire_in}}, client::State{}, kNow);
    if (!request) {
      // Refused at reading: the whole error must equal the command error carrying the row's text,
      // and the policy is not checked.
      EXPECT_EQ(request.error(), command_error(c.refusal));
      continue;
    }
    EXPECT_EQ(request->options.expires_at, c.expires_at);
    auto policy = client::check_send_policy(request->options, kNow);
    // An accepted policy is compared as an empty string, so a row with no refusal must also pass
    // the policy.
    EXPECT_EQ(policy ? std::string() : policy.error().message(), c.refusal ? c.refusal : "");
  }
}

TEST(SendRequest, ArgumentsAndDefaults) {
  client::State strong;
  strong.default_suite = 2;
  // Here 7 is not a string, files is a lone string, the text is blank and read_once is 1 rather
  // than true; each is expected to be dropped or read as false. The level comes from the state's
  // default suite 2.
  auto request = send_request({{"to", {"b", 7, "c"}}, {"files", "one"}, {"text", " \n "},
                               {"expire_after_read", 0}, {"read_once", 1}, {"brinted", true},
                               {"conv", "g"}},
                              strong, kNow);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->to, (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(request->files.empty());
  EXPECT_FALSE(request->text) << "a blank text is no text";
  EXPECT_EQ(request->options.level, 2);
  EXPECT_FALSE(request->options.expire_after_read_secs);
  EXPECT_FALSE(request->options.read_once) << "only true is true";
  EXPECT_TRUE(request->options.brinted);
  EXPECT_EQ(request->conv, "g");

  // With an empty state and a level name, the named suite replaces the default; ULTRA maps to 3.
  request = send_request({{"text", " hi "}, {"level", "ULTRA"}, {"expire_after_read", 9}}, client::State{}, kNow);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->text, " hi ") << "sent as typed";
  EXPECT_EQ(request->options.level, 3);
  EXPECT_EQ(request->options.expire_after_read_secs, 9u);
  EXPECT_EQ(send_request({{"level", "maximum"}}, client::State{}, kNow).error(),
            command_error("unknown level"));
}

TEST_F(TwoProfiles, SendWithTwoFilesAndSyncOnTheOtherProfile) {
  auto alice_created = create(alice, "alice");
  auto bob_created = create(bob, "bob");
  ASSERT_TRUE(alice_created && bob_created);
  const std::string bob_id = bob_created->at("account").at("account_id");
  ASSERT_TRUE(run(alice.app, "add_contact", {{"username", "bob"}}));

  ScratchFolder files;
  const std::filesystem::path one = files.path() / "one.txt";
  const std::filesystem::path two = files.path() / "two.pdf";
  std::ofstream(one) << "one";
  std::ofstream(two) << "two";
  auto sent = run(alice.app, "send",
                  {{"to", {bob_id}}, {"text", "files for you"}, {"files", {one.string(), two.string()}}});
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(sent->size(), 2u);
  EXPECT_TRUE(sent->at("conv").is_string() && sent->at("id").is_string());

  // Bob's first sync takes in the one message and the second finds nothing new, so each message is
  // counted once.
  EXPECT_EQ(run(bob.app, "sync"), CommandResult(Json{{"new", 1}}));
  EXPECT_EQ(run(bob.app, "sync"), CommandResult(Json{{"new", 0}}));
  EXPECT_EQ(run(alice.app, "sync"), CommandResult(Json{{"new", 0}}))
      << "the sender's only device gets no copy";

  // The overflowing expire_in, and a send with neither recipients nor conversation, are refused
  // through the whole command path with the same texts as at the lower level.
  EXPECT_EQ(run(alice.app, "send", {{"to", {bob_id}}, {"expire_in", std::numeric_limits<int64_t>::max()}}),
            command_error(kDeletionRefusal));
  EXPECT_EQ(run(alice.app, "send", {{"text", "x"}}), command_error("invalid input: no recipients"));
}

}  // namespace
}  // namespace vova::desktop::testing
