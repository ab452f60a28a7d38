/*
 * Tests the call commands against a test service, with Alice's client holding only the call
 * command group. Tests run commands by name and plant CallSession entries straight into the
 * client's call map, then change their status, SDP or suite by hand. The cases cover four things:
 * ice_servers needing a session the command never opens, calls listing live calls and ending stale
 * ones with log notices, call_keys staying null until a call is answered, and call_end finishing
 * locally when its signal fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/service_test_support.h"
#include "command_groups.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/calls/call_keys.h"
#include "vova/client/calls/ringing.h"
#include "vova/client/common/base64.h"
#include "vova/client/state/ids.h"

namespace vova::desktop {
namespace {

using client::CallSession;
using client::CallStatus;
using client::testing::ScratchDir;
using client::testing::ServerAccount;

// Alice's unlocked client with Bob as a contact; Carol is known to the server only.
class CallCommandsTest : public client::testing::ServiceTest {
 protected:
  // Members are built in declaration order, so dir exists before open_client uses it, and the
  // accounts exist before the client opens.
  CallCommandsTest()
      : alice(register_account("alice")),
        bob(register_account("bob")),
        carol(register_account("carol")),
        client(open_client(alice, dir)) {
    // Only Bob becomes a contact, so Carol's rows show a null peer_state and a name cut from her
    // account id.
    client::testing::add_contact(client, bob, /*verified=*/false);
  }

  // An unknown name yields the "no command" error rather than throwing, so a mistyped name shows
  // up as a failed expectation.
  CommandResult run(std::string_view name, const Json& args = Json::object()) {
    auto command = commands.account_commands.find(name);
    if (command == commands.account_commands.end()) return command_error("no command");
    return command->second(client, args);
  }

  // The returned reference lets a test edit the planted call. emplace keeps any entry already
  // under that id and returns that entry instead.
  CallSession& add_call(std::string id, const ServerAccount& peer, bool outgoing,
                        int64_t started = now()) {
    CallSession call{.call_id = id, .peer = peer.account_id, .offer_sdp = "offer",
                     .started = started, .suite = kSuiteUltra, .outgoing = outgoing};
    // Only incoming calls start with a peer secret; CallKeysNullUntilAnsweredThenTheKeys gives the
    // outgoing one its secret by hand when it is answered.
    if (!outgoing) call.peer_secret = client::CallSecret();
    return client.calls().emplace(id, std::move(call)).first->second;
  }

  static int64_t now() { return static_cast<int64_t>(client::unix_now()); }

  ScratchDir dir;
  ServerAccount alice, bob, carol;
  client::Client client;
  CommandSet commands = [] {
    CommandSet set;
    add_call_commands(set);
    return set;
  }();
};

TEST_F(CallCommandsTest, IceServersPassTheServersReplyOnWithTheSessionHeld) {
  // No session yet, and the command opens none: the server refuses it.
  EXPECT_EQ(run("ice_servers"), command_error("Not authorized. This device may have been revoked."));
  // authenticate opens the session that the command itself never opens.
  ASSERT_TRUE(client.authenticate());
  auto reply = run("ice_servers");
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_TRUE(reply->contains("ice_servers"));
  EXPECT_TRUE(reply->at("ice_servers").is_array());
}

// A ring started in the last ring time is listed; one older has ended (the page polls
// this), each with its log entry.
TEST_F(CallCommandsTest, CallsListsEveryLiveCallInIdOrder) {
  // With no calls, the reply is an empty array, not null.
  EXPECT_EQ(run("calls"), Json::array());
  const int64_t started = now();
  add_call("b-call", carol, false, started);
  // This call started a minute past the ring window, so calls must end it instead of listing it.
  // Because it is incoming, it logs "Missed voice call".
  add_call("c-unanswered", carol, false, started - client::kOfferRingSeconds - 60);
  // This call has the same age but is outgoing, so it ends with "voice call not answered".
  add_call("d-unanswered", bob, true, started - client::kOfferRingSeconds - 60);
  CallSession& outgoing = add_call("a-call", bob, true, started);
  // Once a call is active, its row shows answer_sdp and a null offer_sdp. Suite 7 matches no named
  // level, so the row reads "unknown".
  outgoing.status = CallStatus::kActive;
  outgoing.answer_sdp = "answer";
  outgoing.suite = 7;

  auto rows = run("calls");
  ASSERT_TRUE(rows) << rows.error();
  // a-call sorts before b-call by id, even though it was added last.
  EXPECT_EQ(*rows, Json::parse(R"([
    {"id": "a-call", "peer": ")" + bob.account_id + R"(", "peer_name": "bob",
     "peer_state": "unverified", "outgoing": true, "video": false, "status": "active",
     "level": "unknown", "offer_sdp": null, "answer_sdp": "answer", "started": )" +
                               std::to_string(started) + R"(},
    {"id": "b-call", "peer": ")" + carol.account_id + R"(", "peer_name": ")" +
                                    carol.account_id.substr(0, 8) + R"(",
     "peer_state": null, "outgoing": false, "video": false, "status": "ringing",
     "level": "ultra", "offer_sdp": "offer", "answer_sdp": null, "started": )" +
                               std::to_string(started) + R"(}
  ])"));
  // The notices from all conversations are sorted, so the check does not depend on the order in
  // which conversations are iterated.
  std::vector<std::string> log;
  for (const auto& [id, conversation] : client.state().conversations) {
    for (const auto& message : conversation.messages) log.push_back(message.notice.value_or(""));
  }
  std::ranges::sort(log);
  EXPECT_EQ(log, (std::vector<std::string>{"Missed voice call", "voice call not answered"}));
}

TEST_F(CallCommandsTest, CallKeysNullUntilAnsweredThenTheKeys) {
  // Argument checks come before the lookup: a missing id gives "missing field", and an unknown id
  // gives "not found".
  EXPECT_EQ(run("call_keys"), command_error("missing field id"));
  EXPECT_EQ(run("call_keys", {{"id", "nope"}}), command_error("not found: call"));

  CallSession& call = add_call("c1", bob, true);
  // An unanswered outgoing call replies with a null value, not an error.
  EXPECT_EQ(run("call_keys", {{"id", "c1"}}), Json(nullptr));

  call.answer_sdp = "answer";
  call.peer_secret = client::CallSecret();
  call.status = CallStatus::kActive;
  auto reply = run("call_keys", {{"id", "c1"}});
  ASSERT_TRUE(reply) << reply.error();
  // The expected keys come from the same session and Alice's id, so this checks the command's
  // encoding, not the derivation.
  auto keys = client::derive_call_keys(call, alice.account_id);
  ASSERT_TRUE(keys);
  EXPECT_EQ(*reply, (Json{{"send_key", client::base64url_encode(keys->send_key)},
                          {"recv_key", client::base64url_encode(keys->recv_key)},
                          {"sas", keys->sas}}));
  // Unpadded base64url of 32 bytes gives 43 characters: 256 bits / 6 = 42.67, which rounds up to
  // 43.
  EXPECT_EQ(reply->at("send_key").get<std::string>().size(), 43u);
}

// The signal cannot go out (no session, and the command opens none), yet the call ends
// here and leaves its log entry.
TEST_F(CallCommandsTest, CallEndFinishesTheCallEvenWhenTheSignalFails) {
  add_call("c1", bob, false);
  auto ended = run("call_end", {{"id", "c1"}});
  // The failed signal is reported as an error.
  EXPECT_FALSE(ended);
  // The session is removed anyway.
  EXPECT_TRUE(client.calls().empty());
  const std::string conv = client::conversation_id({alice.account_id, bob.account_id});
  ASSERT_TRUE(client.state().conversations.contains(conv));
  const auto& messages = client.state().conversations.at(conv).messages;
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].notice, "Missed voice call");
  // The missed-call notice is attributed to Bob, the caller.
  EXPECT_EQ(messages[0].from_account, bob.account_id);
}

}  // namespace
}  // namespace vova::desktop
