/*
 * Tests apply_call_control, which takes call offers, answers and ends from other accounts, against
 * a client for account kSelf in a scratch folder, with kSelf and kPeer as the members passed with
 * each signal. Helpers build signals with chosen call ids, secret lengths and description sizes,
 * and receive hands them over with a sent time, suite, sender and current time. The tests cover
 * which offers ring or leave a missed notice, the remembered call ids that stop replays, the
 * checks on answers and ends, the log entry finish_call writes into the direct conversation, and
 * the duration text of call_log_text.
 */
#include "vova/client/calls/call_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "keystore/test_support.h"
#include "vova/client/calls/call_log.h"
#include "vova/client/common/base64.h"
#include "vova/client/keystore/state_file.h"
#include "vova/client/state/ids.h"

namespace vova::client::call_control_test {
namespace {

// Identifiers are in UUID form, since an offer whose call id does not parse as a UUID is dropped.
constexpr std::string_view kSelf = "aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa";
constexpr std::string_view kPeer = "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb";
constexpr std::string_view kStranger = "cccccccc-cccc-4ccc-8ccc-cccccccccccc";
constexpr std::string_view kCallId = "5e0f3a0e-7d4b-4c55-9b0e-3f2a1c9d8e7f";
// A fixed current time makes offer ages exact; kMin and kMax drive the saturating age and duration
// arithmetic.
constexpr int64_t kNow = 1'800'000'000;
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

namespace fs = std::filesystem;

// The whole file as bytes, for comparing the saved state before and after a step.
std::string read_file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// n bytes encoded; an offer or answer takes only a secret that decodes to kCallSecretSize bytes,
// and the tests pass 31, 32 and 33, of which only 32 is accepted.
SecretText secret_of_length(size_t n) {
  return base64url_encode_secret(Bytes(n, 0x5a));
}

// By default a well-formed voice offer for kCallId with a 32-byte secret and a 9-byte description.
Control offer(std::string call_id = std::string(kCallId), size_t secret_bytes = 32,
              size_t sdp_bytes = 9, bool video = false) {
  return {Control::CallOffer{std::move(call_id), std::string(sdp_bytes, 'o'), video,
                             secret_of_length(secret_bytes)}};
}

Control answer(size_t secret_bytes = 32, size_t sdp_bytes = 10) {
  return {Control::CallAnswer{std::string(kCallId), std::string(sdp_bytes, 'a'),
                              secret_of_length(secret_bytes)}};
}

Control end(std::string reason) { return {Control::CallEnd{std::string(kCallId), std::move(reason)}}; }

class CallControl : public ::testing::Test {
 protected:
  // The client starts with only its account id set and saves into the scratch folder.
  CallControl() {
    State state;
    state.account_id = kSelf;
    client_.emplace(testing::make_client(dir_.path(), testing::sample_secrets(), state));
  }

  Client& client() { return *client_; }

  // The defaults describe an in-time signal from the peer at the strong suite; members_ is passed
  // for the membership check.
  void receive(Control control, int64_t sent_at = kNow, SuiteId suite = kSuiteStrong,
               std::string_view from = kPeer, int64_t now = kNow) {
    apply_call_control(client(), std::move(control), std::string(from), sent_at, suite, members_, now);
  }

  const CallSession* call() const {
    auto found = client_->calls().find(kCallId);
    return found == client_->calls().end() ? nullptr : &found->second;
  }

  // The notices of the direct conversation with the peer, oldest first.
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    // A message without a notice shows as "(no notice)", so it still fails an equality check
    // against notice texts.
    auto conv = client_->state().conversations.find(conversation_id({std::string(kSelf), std::string(kPeer)}));
    if (conv == client_->state().conversations.end()) return out;
    for (const auto& m : conv->second.messages) out.push_back(m.notice.value_or("(no notice)"));
    return out;
  }

  // An outgoing call to the peer, ringing as call_start leaves it.
  void place_call(SuiteId suite = kSuiteStrong) {
    CallSession call{.call_id = std::string(kCallId), .peer = std::string(kPeer),
                     .offer_sdp = "v=0", .started = kNow, .suite = suite, .outgoing = true};
    client().calls().emplace(call.call_id, call);
  }

  // dir_ is declared first so that it is built before and destroyed after the client that keeps
  // its files in it; client_ is optional so it can be built in the constructor body.
  testing::ScratchDir dir_;
  std::optional<Client> client_;
  std::vector<std::string> members_ = {std::string(kSelf), std::string(kPeer)};
};

// Offers up to 90 s old ring and 91 s ones do not; the age saturates, so a sent_at of INT64_MAX
// counts as just sent and starts at kNow, while INT64_MIN is stale and leaves only a missed
// notice; a future offer starts at now, and descriptions up to 65 536 bytes are taken.
TEST_F(CallControl, OfferRingsOrIsLoggedAsMissed) {
  const struct {
    const char* name;
    Control control;
    int64_t sent_at;
    bool rings;
    std::optional<int64_t> started;  // when it rings
    bool missed;                     // a "Missed voice call" notice instead
  } cases[] = {
      {"just sent", offer(), kNow, true, kNow, false},
      {"90 s old", offer(), kNow - 90, true, kNow - 90, false},
      {"91 s old", offer(), kNow - 91, false, {}, true},
      {"in the future", offer(), kNow + 3600, true, kNow, false},
      {"sent_at INT64_MAX", offer(), kMax, true, kNow, false},
      {"sent_at INT64_MIN", offer(), kMin, false, {}, true},
      {"31-byte secret", offer(std::string(kCallId), 31), kNow, false, {}, false},
      {"33-byte secret", offer(std::string(kCallId), 33), kNow, false, {}, false},
      {"65 536-byte sdp", offer(std::string(kCallId), 32, 65536), kNow, true, kNow, false},
      {"65 537-byte sdp", offer(std::string(kCallId), 32, 65537), kNow, false, {}, false},
      {"id not a uuid", offer("call-1"), kNow, false, {}, false},
  };
  // Calls, conversations and handled ids are reset each round, otherwise the same kCallId would
  // count as a replay after the first case.
  for (const auto& c : cases) {
    client().calls().clear();
    client().state().conversations.clear();
    client().state().handled_calls.clear();
    receive(c.control, c.sent_at);
    const CallSession* ringing = client().calls().empty() ? nullptr : &client().calls().begin()->second;
    EXPECT_EQ(ringing != nullptr, c.rings) << c.name;
    if (ringing != nullptr && c.started) {
      EXPECT_EQ(ringing->status, CallStatus::kRinging) << c.name;
      EXPECT_EQ(ringing->started, *c.started) << c.name;
      EXPECT_EQ(ringing->peer, kPeer) << c.name;
      EXPECT_FALSE(ringing->outgoing) << c.name;
      EXPECT_EQ(ringing->suite, kSuiteStrong) << c.name;
      EXPECT_TRUE(ringing->peer_secret.has_value()) << c.name;
    }
    // A stale offer is stored and finished at once, which writes the missed notice; offers dropped
    // for a bad secret, size or id leave nothing.
    EXPECT_EQ(notices(), c.missed ? std::vector<std::string>{"Missed voice call"}
                                  : std::vector<std::string>{})
        << c.name;
  }
}

TEST_F(CallControl, OfferKeepsItsIdAsWrittenAndIgnoresARepeat) {
  // A braced upper-case id parses as a UUID and is kept as written, so it is a different key from
  // kCallId.
  const std::string braced = "{5E0F3A0E-7D4B-4C55-9B0E-3F2A1C9D8E7F}";
  receive(offer(braced, 32, 9, true));
  ASSERT_TRUE(client().calls().contains(braced));
  EXPECT_TRUE(client().calls().at(braced).video);

  receive(offer());
  const std::string first_sdp = client().calls().at(std::string(kCallId)).offer_sdp;
  // An offer for an id already in calls is ignored: the first description stays, and only the
  // braced call and kCallId exist.
  receive(offer(std::string(kCallId), 32, 20));
  EXPECT_EQ(client().calls().at(std::string(kCallId)).offer_sdp, first_sdp);
  EXPECT_EQ(client().calls().size(), 2u);
}

// The relay keeps a copy of every offer and can deliver it again while the sealed signed
// prekey still opens it.
TEST_F(CallControl, AReplayedOfferNeverRingsAgainNorLeavesANotice) {
  const struct {
    const char* name;
    bool answered_first;
    int64_t replayed_after_end;
  } cases[] = {
      {"missed, replayed at 40 s", false, 40},
      {"missed, replayed at 10 min", false, 600},
      {"answered, replayed at 40 s", true, 40},
  };
  const fs::path state_file = account_file_paths(dir_.path()).state;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client().state().conversations.clear();
    client().state().handled_calls.clear();
    receive(offer());
    ASSERT_NE(call(), nullptr);
    // Setting answer_sdp makes it an answered call.
    if (c.answered_first) client().calls().at(std::string(kCallId)).answer_sdp = "v=0";
    // The end from the peer five seconds later finishes the call and writes its one notice.
    receive(end("ended"), kNow, kSuiteStrong, kPeer, kNow + 5);
    ASSERT_EQ(notices().size(), 1u);
    const std::string saved = read_file_bytes(state_file);

    // The replay carries the original sent_at: 45 s after sending it would still ring and 605 s
    // after it would be stale and logged as missed, so only the remembered id keeps both silent;
    // unchanged state bytes show nothing was saved.
    const int64_t at = kNow + 5 + c.replayed_after_end;
    receive(offer(), kNow, kSuiteStrong, kPeer, at);
    EXPECT_EQ(call(), nullptr);
    EXPECT_EQ(notices().size(), 1u);
    EXPECT_EQ(read_file_bytes(state_file), saved);
  }
}

TEST_F(CallControl, TheRememberedCallIdsAreTheLatestThousand) {
  std::vector<std::string> ids;
  // Runs one past the limit, kMaxHandledCalls + 1 offers, each with a distinct UUID whose last
  // group is the zero-padded counter.
  for (size_t i = 0; i <= kMaxHandledCalls; ++i) {
    const std::string n = std::to_string(i);
    ids.push_back("00000000-0000-4000-8000-" + std::string(12 - n.size(), '0') + n);
    // Each id is remembered before may_ring decides, so it is kept even when its offer does not
    // ring.
    receive(offer(ids.back()));
  }
  // Clearing the sessions leaves the remembered ids as the only reason to drop an offer.
  client().calls().clear();
  ASSERT_EQ(client().state().handled_calls.size(), kMaxHandledCalls);
  // The oldest, ids[0], was pushed out, so ids[1] is now first.
  EXPECT_EQ(client().state().handled_calls.front(), ids[1]);
  EXPECT_EQ(client().state().handled_calls.back(), ids.back());
  // The id pushed out rings like a new call; every remembered one stays silent.
  receive(offer(ids[1]));
  EXPECT_FALSE(client().calls().contains(ids[1]));
  receive(offer(ids[0]));
  EXPECT_TRUE(client().calls().contains(ids[0]));
}

TEST_F(CallControl, SignalsFromThisAccountOrOutsideTheMembersAreDropped) {
  receive(offer(), kNow, kSuiteStrong, kSelf);
  receive(offer(), kNow, kSuiteStrong, kStranger);
  EXPECT_TRUE(client().calls().empty());

  receive(offer());
  // An end from a stranger or from the own account leaves the peer's call ringing.
  receive(end("ended"), kNow, kSuiteStrong, kStranger);
  receive(end("ended"), kNow, kSuiteStrong, kSelf);
  ASSERT_NE(call(), nullptr);
  EXPECT_EQ(call()->status, CallStatus::kRinging);
}

TEST_F(CallControl, AnswerOnlyFromThePeerAtTheCallsLevel) {
  const struct {
    const char* name;
    Control control;
    SuiteId suite;
    std::string_view from;
    bool active;
  } cases[] = {
      {"from the peer", answer(), kSuiteStrong, kPeer, true},
      {"wrong suite", answer(), kSuiteUltra, kPeer, false},
      {"wrong peer", answer(), kSuiteStrong, kStranger, false},
      {"31-byte secret", answer(31), kSuiteStrong, kPeer, false},
      {"33-byte secret", answer(33), kSuiteStrong, kPeer, false},
      {"65 536-byte sdp", answer(32, 65536), kSuiteStrong, kPeer, true},
      {"65 537-byte sdp", answer(32, 65537), kSuiteStrong, kPeer, false},
  };
  members_.push_back(std::string(kStranger));  // so that only the peer check can refuse it
  // An answer must come from the call's peer at the call's suite, with a valid secret and a
  // description within the limit; a refused one sets neither answer_sdp nor peer_secret.
  for (const auto& c : cases) {
    client().calls().clear();
    place_call();
    receive(c.control, kNow, c.suite, c.from);
    ASSERT_NE(call(), nullptr) << c.name;
    EXPECT_EQ(call()->status, c.active ? CallStatus::kActive : CallStatus::kRinging) << c.name;
    EXPECT_EQ(call()->answer_sdp.has_value(), c.active) << c.name;
    EXPECT_EQ(call()->peer_secret.has_value(), c.active) << c.name;
  }
}

TEST_F(CallControl, SecondAnswerAndAnswerToAnIncomingCallAreDropped) {
  place_call();
  receive(answer(32, 10));
  // Once answered the call is no longer ringing, so the second answer is dropped.
  receive(answer(32, 11));
  ASSERT_NE(call(), nullptr);
  EXPECT_EQ(call()->answer_sdp, std::string(10, 'a'));

  client().calls().clear();
  receive(offer());
  // An answer to an incoming call is dropped, since only outgoing calls take one.
  receive(answer());
  ASSERT_NE(call(), nullptr);
  EXPECT_EQ(call()->status, CallStatus::kRinging);
  EXPECT_FALSE(call()->answer_sdp.has_value());
}

TEST_F(CallControl, EndLeavesTheLogEntryForEachSide) {
  const struct {
    const char* name;
    bool outgoing;
    bool answered;
    const char* reason;
    const char* notice;
  } cases[] = {
      {"callee, caller gave up", false, false, "ended", "Missed voice call"},
      {"caller, callee declined", true, false, "declined", "voice call not answered"},
      {"caller, reason in capitals", true, false, "DECLINED", "voice call not answered"},
      {"caller, answered", true, true, "ended", "Outgoing voice call · 1:05"},
  };
  for (const auto& c : cases) {
    client().calls().clear();
    client().state().conversations.clear();
    if (c.outgoing) {
      place_call();
      if (c.answered) receive(answer());
    } else {
      receive(offer());
    }
    // The end arrives 65 s after kNow, the call's start, giving the 1:05 of the answered case; an
    // unanswered outgoing call gets the same text whether its status is declined or ended, so the
    // capitalised reason, which apply_end does not match, reads the same.
    receive(end(c.reason), kNow, kSuiteStrong, kPeer, kNow + 65);
    EXPECT_TRUE(client().calls().empty()) << c.name;
    EXPECT_EQ(notices(), std::vector<std::string>{c.notice}) << c.name;
  }
}

TEST_F(CallControl, LogEntryGoesIntoANewDirectConversation) {
  place_call(kSuiteUltra);
  // The placed call has no conversation yet, so finish_call has to create one.
  finish_call(client(), kCallId, kNow + 7);
  // The id is built from the members in the other order than notices uses, and the stored members
  // come out sorted.
  const std::string conv = conversation_id({std::string(kPeer), std::string(kSelf)});
  ASSERT_TRUE(client().state().conversations.contains(conv));
  const Conversation& c = client().state().conversations.at(conv);
  EXPECT_EQ(c.id, conv);
  std::vector<std::string> sorted = {std::string(kSelf), std::string(kPeer)};
  EXPECT_EQ(c.members, sorted);
  ASSERT_EQ(c.messages.size(), 1u);
  const StoredMessage& m = c.messages[0];
  EXPECT_EQ(m.body.conv, conv);
  EXPECT_EQ(m.body.members, sorted);
  // The entry is stored as the own account's outgoing message with no device, a 36-character id,
  // the call's suite and neither text nor control.
  EXPECT_EQ(m.body.id.size(), 36u);
  EXPECT_EQ(m.body.sent_at, kNow + 7);
  EXPECT_EQ(m.at, kNow + 7);
  EXPECT_EQ(m.from_account, kSelf);
  EXPECT_EQ(m.from_device, "");
  EXPECT_TRUE(m.outgoing);
  EXPECT_EQ(m.suite, kSuiteUltra);
  EXPECT_FALSE(m.body.control.has_value());
  EXPECT_FALSE(m.body.text.has_value());

  // The entry was saved with the state.
  auto reopened = open_account(dir_.path(), testing::fast_protector("pw"));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->state().conversations.at(conv).messages.size(), 1u);

  finish_call(client(), kCallId, kNow + 9);  // no such call any more: nothing more
  EXPECT_EQ(client().state().conversations.at(conv).messages.size(), 1u);
}

// Durations under an hour show as m:ss and longer ones as h:mm:ss; a start after now gives 0:00,
// and the difference saturates, so kMin to kNow caps at INT64_MAX seconds, 2562047788015215 hours,
// 30 minutes and 7 seconds.
TEST(CallLogText, DurationFromTheStartRingingIncluded) {
  const struct {
    bool outgoing;
    bool video;
    int64_t started;
    int64_t now;
    const char* text;
  } cases[] = {
      {true, false, 100, 165, "Outgoing voice call · 1:05"},
      {false, true, 100, 100 + 3599, "Incoming video call · 59:59"},
      {false, false, 0, 3600, "Incoming voice call · 1:00:00"},
      {true, true, 0, 36000 + 61, "Outgoing video call · 10:01:01"},
      {true, false, 200, 100, "Outgoing voice call · 0:00"},
      {true, false, kMin, kNow, "Outgoing voice call · 2562047788015215:30:07"},
      {true, false, kMax, kMin, "Outgoing voice call · 0:00"},
  };
  for (const auto& c : cases) {
    // answer_sdp is set so the call counts as answered and the text carries a duration.
    CallSession call{.answer_sdp = "v=0", .started = c.started, .outgoing = c.outgoing, .video = c.video};
    EXPECT_EQ(call_log_text(call, c.now), c.text) << c.started << " " << c.now;
  }
}

}  // namespace
}  // namespace vova::client::call_control_test
