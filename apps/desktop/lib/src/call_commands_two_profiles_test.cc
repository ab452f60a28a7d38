/*
 * Runs the call commands end to end between two app profiles, Alice and Bob, who are each a
 * contact of the other. A device sees the other side's signals only after a sync. The tests cover
 * a ring, answer and end with mirrored keys and a duration notice on each side, a call declined by
 * the callee, and refused requests. The refusals show the order in which arguments are checked and
 * the size limit on session descriptions.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "two_profiles_test_support.h"
#include "vova/client/state/ids.h"

namespace vova::desktop::testing {
namespace {

// The notices of the open account's conversations, conversation id first.
std::vector<std::pair<std::string, std::string>> notices(AppState& app) {
  // The callback hands its list out through a promise, and get() waits until the callback has run.
  std::promise<std::vector<std::pair<std::string, std::string>>> done;
  app.with_account([&](std::unique_ptr<client::Client>& slot) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [id, conversation] : slot->state().conversations) {
      for (const auto& message : conversation.messages) {
        // Only messages that carry a notice are kept, each paired with its conversation id.
        if (message.notice) out.emplace_back(id, *message.notice);
      }
    }
    done.set_value(std::move(out));
  });
  return done.get_future().get();
}

// Alice and Bob, each a contact of the other.
class CallProfiles : public MutualContacts {
 protected:
  void SetUp() override {
    MutualContacts::SetUp();
    // The pair's direct conversation is where both sides' call notices are expected to land.
    direct = client::conversation_id({alice_id, bob_id});
  }

  // The one call row of the device after a sync.
  Json only_call(Device& device) {
    // The sync comes first, so the device has taken in the other side's signals.
    EXPECT_TRUE(run(device.app, "sync"));
    CommandResult rows = run(device.app, "calls");
    // This check is non-fatal, and the function returns a null Json unless exactly one row exists.
    EXPECT_TRUE(rows && rows->size() == 1) << (rows ? rows->dump() : rows.error());
    return rows && rows->size() == 1 ? rows->at(0) : Json();
  }

  std::string direct;
};

TEST_F(CallProfiles, RingAnswerSameKeysBothWaysAndTheLogOnBothSides) {
  // The level "Strong" is read regardless of letter case and is reported back as "strong".
  auto started = run(alice.app, "call_start",
                     {{"peer", bob_id}, {"sdp", "offer sdp"}, {"video", true}, {"level", "Strong"}});
  ASSERT_TRUE(started) << started.error();
  const std::string id = started->at("call_id");

  const Json ringing = only_call(bob);
  EXPECT_EQ(ringing["id"], id);
  EXPECT_EQ(ringing["peer"], alice_id);
  EXPECT_EQ(ringing["peer_name"], "alice");
  EXPECT_EQ(ringing["status"], "ringing");
  EXPECT_EQ(ringing["outgoing"], false);
  EXPECT_EQ(ringing["video"], true);
  EXPECT_EQ(ringing["level"], "strong");
  EXPECT_EQ(ringing["offer_sdp"], "offer sdp");
  // While the call rings, neither side has keys.
  EXPECT_EQ(run(bob.app, "call_keys", {{"id", id}}), Json(nullptr));
  EXPECT_EQ(run(alice.app, "call_keys", {{"id", id}}), Json(nullptr));

  auto bob_keys = run(bob.app, "call_answer", {{"id", id}, {"sdp", "answer sdp"}});
  ASSERT_TRUE(bob_keys) << bob_keys.error();
  // A second answer is refused, because the call has already left the ringing state.
  EXPECT_EQ(run(bob.app, "call_answer", {{"id", id}, {"sdp", "again"}}),
            command_error("invalid input: call is not ringing"));

  const Json active = only_call(alice);
  EXPECT_EQ(active["status"], "active");
  EXPECT_EQ(active["outgoing"], true);
  EXPECT_EQ(active["answer_sdp"], "answer sdp");
  // Once the call is active, the caller's row no longer shows its own offer.
  EXPECT_EQ(active["offer_sdp"], nullptr);
  auto alice_keys = run(alice.app, "call_keys", {{"id", id}});
  ASSERT_TRUE(alice_keys) << alice_keys.error();
  // The keys mirror each other: Alice's send key is Bob's receive key and the reverse, the two
  // directions differ, and both sides see the same SAS.
  EXPECT_EQ(alice_keys->at("send_key"), bob_keys->at("recv_key"));
  EXPECT_EQ(alice_keys->at("recv_key"), bob_keys->at("send_key"));
  EXPECT_NE(alice_keys->at("send_key"), alice_keys->at("recv_key"));
  EXPECT_EQ(alice_keys->at("sas"), bob_keys->at("sas"));

  EXPECT_EQ(run(bob.app, "call_end", {{"id", id}}), Json::object());
  EXPECT_EQ(run(bob.app, "calls"), Json::array());
  // Alice learns that the call ended only through a sync.
  ASSERT_TRUE(run(alice.app, "sync"));
  EXPECT_EQ(run(alice.app, "calls"), Json::array());

  // A call of a few seconds at most: the duration reads 0:0s.
  const auto bob_log = notices(bob.app);
  const auto alice_log = notices(alice.app);
  ASSERT_EQ(bob_log.size(), 1u);
  ASSERT_EQ(alice_log.size(), 1u);
  EXPECT_EQ(bob_log[0].first, direct);
  EXPECT_EQ(alice_log[0].first, direct);
  // rfind with position 0 returning 0 is a prefix test, so any text after "0:0" passes.
  EXPECT_EQ(bob_log[0].second.rfind("Incoming video call · 0:0", 0), 0u) << bob_log[0].second;
  EXPECT_EQ(alice_log[0].second.rfind("Outgoing video call · 0:0", 0), 0u) << alice_log[0].second;
}

TEST_F(CallProfiles, DeclinedCallIsMissedForTheCalleeAndNotAnsweredForTheCaller) {
  // The string "true" is not the JSON value true, so the call is voice only. With no level given,
  // it reports "base".
  auto started = run(alice.app, "call_start", {{"peer", bob_id}, {"sdp", "offer"}, {"video", "true"}});
  ASSERT_TRUE(started) << started.error();
  const Json ringing = only_call(bob);
  EXPECT_EQ(ringing["video"], false);  // only the JSON value true asks for video
  EXPECT_EQ(ringing["level"], "base");
  // The caller cannot answer her own outgoing call: it is not ringing on her side.
  EXPECT_EQ(run(alice.app, "call_answer", {{"id", ringing["id"]}, {"sdp", "a"}}),
            command_error("invalid input: call is not ringing"));

  // Bob ending a call that is still ringing counts as a decline: it is missed for him and not
  // answered for Alice.
  EXPECT_EQ(run(bob.app, "call_end", {{"id", ringing["id"]}}), Json::object());
  ASSERT_TRUE(run(alice.app, "sync"));
  EXPECT_EQ(run(alice.app, "calls"), Json::array());
  using Log = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(notices(bob.app), (Log{{direct, "Missed voice call"}}));
  EXPECT_EQ(notices(alice.app), (Log{{direct, "voice call not answered"}}));
}

TEST_F(CallProfiles, RefusedRequests) {
  // 65536 bytes is the largest description accepted; one byte more is refused.
  const std::string big(65537, 's');
  const std::string fits(65536, 's');
  const struct {
    const char* cmd;
    Json args;
    std::string error;
  } cases[] = {
      // The level is read first: a bad one fails before the missing peer is noticed.
      {"call_start", {{"level", "medium"}}, "unknown level"},
      {"call_start", {{"level", 3}}, "missing field peer"},
      {"call_start", {{"peer", bob_id}}, "missing field sdp"},
      {"call_start", {{"peer", "nobody"}, {"sdp", "x"}}, "not found: contact nobody"},
      {"call_start", {{"peer", bob_id}, {"sdp", big}}, "invalid input: session description too large"},
      {"call_answer", {{"id", "nope"}}, "missing field sdp"},
      {"call_answer", {{"id", "nope"}, {"sdp", big}}, "invalid input: session description too large"},
      {"call_answer", {{"id", "nope"}, {"sdp", fits}}, "not found: call"},
      {"call_keys", {{"id", "nope"}}, "not found: call"},
      {"call_end", {{"id", "nope"}}, "not found: call"},
  };
  // Every case runs on Alice's app, and a failure prints the command and its arguments.
  for (const auto& c : cases) {
    EXPECT_EQ(run(alice.app, c.cmd, c.args), command_error(c.error)) << c.cmd << " " << c.args;
  }
  // None of the refused call_start requests left a call behind.
  EXPECT_EQ(run(alice.app, "calls"), Json::array());

  // The largest description goes out, at a level named in any letter case.
  auto started = run(alice.app, "call_start", {{"peer", bob_id}, {"sdp", fits}, {"level", "ULTRA"}});
  ASSERT_TRUE(started) << started.error();
  // ULTRA reaches Bob in lower case.
  EXPECT_EQ(only_call(bob)["level"], "ultra");
}

}  // namespace
}  // namespace vova::desktop::testing
