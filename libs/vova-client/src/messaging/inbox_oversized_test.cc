// Oversized envelopes at the head of the inbox: the run asks for fewer items while the reply
// is too long to take, refuses an envelope longer than any message without decoding it, and
// the message queued behind them arrives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/hostile_relay.h"
#include "messaging/exchange_test_support.h"
#include "vova/client/messaging/envelope_posting.h"
#include "vova/client/messaging/inbox_sync.h"
#include "vova/client/messaging/message_envelope_limit.h"

namespace vova::client {
namespace {

using testing::MessageExchangeTest;

struct OversizedCase {
  const char* name;
  // Garbage envelopes Alice posts before her real message, each of this many characters.
  size_t flood = 0;
  size_t flood_envelope_chars = 0;
  // One item the relay puts at the head of every reply, of this many characters ('!',
  // which is no base64url: decoded, it would be refused as such); 0 for none.
  uint64_t injected_chars = 0;
  // What Bob's client takes in one reply (the program takes 256 MiB; scaled down with the
  // flood so that the test holds tens of MiB, not hundreds).
  size_t reply_cap = 0;
  // Runs until the real message is in; 0: it never gets in, every run fails.
  int runs = 0;
  // The inbox limits the runs ask for, in order.
  std::vector<std::string> limits;
};

class OversizedInbox : public MessageExchangeTest, public ::testing::WithParamInterface<OversizedCase> {
 protected:
  std::vector<std::string> inbox_limits() const {
    std::vector<std::string> out;
    for (const auto& request : server.requests()) {
      const std::string prefix = "/api/v1/messages?limit=";
      if (request.method == "GET" && request.target.starts_with(prefix)) {
        out.push_back(request.target.substr(prefix.size()));
      }
    }
    return out;
  }
};

TEST_P(OversizedInbox, TheMessageBehindThemArrives) {
  const OversizedCase& c = GetParam();
  TransportOptions options = testing::test_transport();
  options.max_reply_bytes = c.reply_cap;
  bob.api() = *ApiClient::create(server.origin(), options);
  ASSERT_TRUE(alice.ensure_session());
  const DeviceAddress to{bob_account.account_id, bob_account.devices[0].device_id};
  const Bytes garbage(c.flood_envelope_chars / 4 * 3, 0x5a);
  for (size_t i = 0; i < c.flood; ++i) {
    ASSERT_TRUE(post_envelopes(alice, std::nullopt, std::span(&to, 1), garbage, "message"));
  }
  auto sent = send_text(alice, bob_account, "after the flood");
  ASSERT_TRUE(sent) << sent.error().message();

  testing::HostileRelay relay(server);
  if (c.injected_chars > 0) {
    relay.replace("GET", "/messages", [&](const httplib::Request&, httplib::Response& res) {
      auto items = nlohmann::json::parse(res.body);
      const nlohmann::json item = {{"message_id", "oversized"},
                                   {"sender_account", alice_account.account_id},
                                   {"sender_device", alice_account.devices[0].device_id},
                                   {"envelope", std::string(c.injected_chars, '!')},
                                   {"created_at", 0}};
      items.insert(items.begin(), item);
      testing::HostileRelay::answer_with(res, items.dump(), "application/json");
    });
  }

  const int attempts = c.runs > 0 ? c.runs : 1;
  for (int run = 1; run <= attempts; ++run) {
    auto synced = sync_inbox(bob);
    if (c.runs == 0) {
      ASSERT_FALSE(synced);
      EXPECT_EQ(synced.error().reply_fault(), ReplyFault::kTooLong) << synced.error().message();
      break;
    }
    ASSERT_TRUE(synced) << synced.error().message();
    EXPECT_EQ(*synced, run == c.runs ? 1u : 0u) << "run " << run;
  }
  EXPECT_EQ(inbox_limits(), c.limits);
  if (c.runs == 0) {
    EXPECT_FALSE(bob.state().conversations.contains(sent->body.conv));
    return;
  }
  ASSERT_EQ(conversation_of(bob, sent->body.conv).size(), 1u);
  EXPECT_EQ(conversation_of(bob, sent->body.conv)[0].body.text, std::optional(secret_text("after the flood")));
  EXPECT_EQ(service.queued_messages(to.device_id), 0u);
  if (c.injected_chars > 0) {
    std::string acknowledged;
    for (const auto& request : server.requests()) {
      if (request.target == "/api/v1/messages/ack") acknowledged = request.body;
    }
    ASSERT_FALSE(acknowledged.empty());
    EXPECT_EQ(nlohmann::json::parse(acknowledged)["ids"][0], "oversized");
    EXPECT_EQ(bob.state().security_events.back().detail,
              "A message could not be authenticated and was discarded (invalid input: message too large).");
  }
}

constexpr size_t kMiB = size_t{1} << 20;

INSTANTIATE_TEST_SUITE_P(
    InboxSync, OversizedInbox,
    ::testing::Values(
        // Twenty envelopes of 16 MiB against the program's 256 MiB, at a sixteenth of the
        // size: the first run gets twelve of them, the second the rest and the message.
        OversizedCase{.name = "flood_beyond_the_reply_cap",
                      .flood = 20,
                      .flood_envelope_chars = kMiB,
                      .reply_cap = 16 * kMiB,
                      .runs = 2,
                      .limits = {"200", "100", "50", "25", "12", "200"}},
        OversizedCase{.name = "longer_than_any_message",
                      .injected_chars = longest_message_envelope_text() + 1,
                      .reply_cap = size_t{256} << 20,
                      .runs = 1,
                      .limits = {"200"}},
        // One item longer than the reply cap: asked down to one, then the run gives up.
        OversizedCase{.name = "one_item_beyond_the_reply_cap",
                      .flood = 1,
                      .flood_envelope_chars = 2 * kMiB,
                      .reply_cap = kMiB,
                      .runs = 0,
                      .limits = {"200", "100", "50", "25", "12", "6", "3", "1"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vova::client
