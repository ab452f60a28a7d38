// A sender whose identity log never comes whole: a log that cannot be read refuses that
// sender's items at once, a log that keeps failing in passing refuses them once they have
// been failing for hours, and in the meantime other senders' messages and calls get in.
#include <gtest/gtest.h>

#include <string>

#include "api/hostile_relay.h"
#include "messaging/exchange_test_support.h"
#include "messaging/failing_items.h"
#include "vova/client/calls/call_signal.h"
#include "vova/client/common/uuid.h"
#include "vova/client/messaging/inbox_sync.h"

namespace vova::client {
namespace {

using testing::MessageExchangeTest;
using testing::ScratchDir;
using testing::ServerAccount;

enum class LogFault { kUndecodable, kNoEntries, kTooLong, kUnavailable, kDropped };

struct FailingSenderCase {
  const char* name;
  LogFault fault;
  // The items wait on the server until they have been failing for the grace time.
  bool in_passing;
};

// What Bob's client takes in one reply: room for the runs' inbox, not for the long log.
constexpr size_t kReplyCap = size_t{512} << 10;

class FailingSender : public MessageExchangeTest, public ::testing::WithParamInterface<FailingSenderCase> {
 protected:
  void break_alices_log(LogFault fault) {
    const std::string path = "/accounts/" + alice_account.account_id + "/identity-log";
    auto answer = [&relay = relay_](std::string body) {
      return [&relay, body](const httplib::Request&, httplib::Response& res) {
        testing::HostileRelay::answer_with(res, body, "application/json");
      };
    };
    switch (fault) {
      case LogFault::kUndecodable:
        return relay_.replace("GET", path, answer("{\"entries\": ["));
      case LogFault::kNoEntries:
        return relay_.replace("GET", path, answer("{\"entries\": 5}"));
      case LogFault::kTooLong:
        return relay_.replace("GET", path, answer("{\"entries\": []}" + std::string(kReplyCap, ' ')));
      case LogFault::kUnavailable:
        return server.fail_request("GET", "/api/v1" + path, 1, test_server::Fault::kUnavailable, 1000);
      case LogFault::kDropped:
        return server.fail_request("GET", "/api/v1" + path, 1, test_server::Fault::kDropConnection, 1000);
    }
  }

  // Carol's message and ring, which reach Bob in the run that follows.
  void carol_writes_and_rings(const std::string& text) {
    // Carol hangs up her last call first: a peer rings at most twice at once.
    if (!call_id.empty()) {
      ASSERT_TRUE(send_call_signal(carol, bob_account.account_id,
                                   Control{Control::CallEnd{call_id, "hangup"}}, kSuiteBase));
    }
    call_id = *new_random_uuid();
    auto sent = send_text(carol, bob_account, text);
    ASSERT_TRUE(sent) << sent.error().message();
    carol_conv = sent->body.conv;
    Control offer{Control::CallOffer{call_id, "v=0", false, base64url_encode_secret(Bytes(32, 0x5a))}};
    ASSERT_TRUE(send_call_signal(carol, bob_account.account_id, std::move(offer), kSuiteBase));
  }

  void sync_and_expect_carol(size_t carol_messages) {
    auto synced = sync_inbox(bob);
    ASSERT_TRUE(synced) << synced.error().message();
    EXPECT_EQ(*synced, 1u);
    // Her texts, not the notices of the calls she hung up.
    const auto& conversation = conversation_of(bob, carol_conv);
    EXPECT_EQ(std::ranges::count_if(conversation, [](const StoredMessage& m) { return m.body.text.has_value(); }),
              static_cast<std::ptrdiff_t>(carol_messages));
    auto call = bob.calls().find(call_id);
    ASSERT_NE(call, bob.calls().end());
    EXPECT_EQ(call->second.status, CallStatus::kRinging);
  }

  size_t log_requests() const {
    return requests_to("GET", "/api/v1/accounts/" + alice_account.account_id + "/identity-log");
  }

  testing::HostileRelay relay_{server};
  ServerAccount carol_account = register_account("carol");
  ScratchDir carol_dir;
  Client carol = open_client(carol_account, carol_dir);
  std::string carol_conv;
  std::string call_id;
};

TEST_P(FailingSender, ItsItemsAreRefusedAndOthersGetIn) {
  const FailingSenderCase& c = GetParam();
  TransportOptions options = testing::test_transport();
  options.max_reply_bytes = kReplyCap;
  bob.api() = *ApiClient::create(server.origin(), options);
  testing::add_contact(carol, bob_account);
  testing::add_contact(bob, carol_account);
  ASSERT_TRUE(bob.replenish_prekeys());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(send_text(alice, bob_account, "from alice"));
  carol_writes_and_rings("from carol");
  break_alices_log(c.fault);
  const std::string bob_device = bob_account.devices[0].device_id;
  const size_t log_requests_before = log_requests();

  sync_and_expect_carol(1);
  EXPECT_EQ(log_requests(), log_requests_before + 1) << "a failed fetch is remembered for the run";
  const std::string refused_now = "3 messages from alice were discarded (the sender's identity could not be read).";
  if (!c.in_passing) {
    EXPECT_EQ(bob.state().security_events.back().detail, refused_now);
    EXPECT_EQ(service.queued_messages(bob_device), 0u);
    EXPECT_TRUE(bob.state().failing_items.empty());
    return;
  }
  EXPECT_EQ(service.queued_messages(bob_device), 3u);
  EXPECT_TRUE(bob.state().security_events.empty());
  ASSERT_EQ(bob.state().failing_items.size(), 3u);
  // What the next unlock sees holds when they began to fail.
  EXPECT_EQ(reopen(bob_dir).state().failing_items, bob.state().failing_items);

  // Within the grace time they wait, and each run still takes everyone else's.
  const auto first_failures = bob.state().failing_items;
  carol_writes_and_rings("again from carol");
  sync_and_expect_carol(2);
  EXPECT_EQ(bob.state().failing_items, first_failures);
  EXPECT_EQ(service.queued_messages(bob_device), 3u);

  // The failures began a grace time ago: the next run gives up on them.
  for (auto& [id, since] : bob.state().failing_items) since -= kFailingItemGrace;
  carol_writes_and_rings("once more from carol");
  sync_and_expect_carol(3);
  EXPECT_EQ(service.queued_messages(bob_device), 0u);
  EXPECT_TRUE(bob.state().failing_items.empty());
  EXPECT_EQ(bob.state().security_events.back().detail,
            "3 messages from alice were discarded (processing kept failing for hours).");
}

INSTANTIATE_TEST_SUITE_P(
    InboxSync, FailingSender,
    ::testing::Values(FailingSenderCase{"undecodable", LogFault::kUndecodable, false},
                      FailingSenderCase{"no_entries", LogFault::kNoEntries, false},
                      FailingSenderCase{"longer_than_the_reply_cap", LogFault::kTooLong, false},
                      FailingSenderCase{"unavailable", LogFault::kUnavailable, true},
                      FailingSenderCase{"dropped", LogFault::kDropped, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vova::client
