// What a long-lived account gathers in its key store, pushed by a server or a peer far past
// what it ever needs: the file stays small, the profile still opens, and the newest keys
// still open what is sealed to them. Each loop runs a little past the point where its bound
// starts to hold; the bound, not the length of the loop, keeps the file small.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "api/hostile_relay.h"
#include "identity/prekey_replenishment.h"
#include "identity/prekey_retention.h"
#include "messaging/exchange_test_support.h"
#include "vova/client/api/path_segment.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/keystore/channel_epochs.h"
#include "vova/client/messaging/channel_keys.h"
#include "vova/client/messaging/inbox_item.h"
#include "vova/client/messaging/inbox_sync.h"

namespace vova::client {
namespace {

using testing::HostileRelay;
using testing::MessageExchangeTest;

constexpr SuiteId kSuites[] = {kSuiteBase, kSuiteStrong, kSuiteUltra};

struct GrowthCase {
  const char* name;
  std::function<void(class KeyStoreGrowth&)> grow;
  // What the account must still hold, and be able to open, afterwards.
  std::function<void(class KeyStoreGrowth&)> check;
};

class KeyStoreGrowth : public MessageExchangeTest, public ::testing::WithParamInterface<GrowthCase> {
 public:
  using MessageExchangeTest::alice;
  using MessageExchangeTest::bob;
  using MessageExchangeTest::bob_account;
  using MessageExchangeTest::send_text;

  size_t one_time_held(SuiteId suite) const {
    size_t n = 0;
    for (const auto& [entry, prekey] : bob.secrets().prekeys) {
      n += prekey.kind == kOneTimePrekey && prekey.suite == suite;
    }
    return n;
  }

  void expect_one_time_sets(int64_t sets) {
    for (SuiteId suite : kSuites) {
      EXPECT_EQ(one_time_held(suite), static_cast<size_t>(one_time_prekey_level(suite).target * sets))
          << "suite " << suite;
    }
  }

  // Senders who fetch every one-time prekey the server holds for Bob and never write.
  void hand_out_all_prekeys() {
    ASSERT_TRUE(alice.ensure_session());
    for (SuiteId suite : kSuites) {
      const std::string path = "/accounts/" + path_segment(bob_account.account_id) +
                               "/bundle?suite=" + std::to_string(suite);
      for (int64_t i = 0; i < one_time_prekey_level(suite).target; ++i) {
        ASSERT_TRUE(alice.api().get_list(path, read_device_bundle_list));
      }
    }
  }

  // A server that reports no one-time prekey left, whatever it holds.
  void report_none_left() {
    relay_.replace("GET", "/prekeys/count", [](const httplib::Request&, httplib::Response& res) {
      HostileRelay::answer_with(res, R"({"one_time":0,"signed":1})", "application/json");
    });
  }

  // Bob in Alice's channel; she sends the key of each epoch from 1 to `epochs`.
  void channel_keys_for_epochs(uint64_t epochs) {
    channel_ = alices_channel();
    auto key = HybridKemSecretKey::generate(kSuiteBase);
    const SecretText seed = base64url_encode_secret(key->to_bytes());
    InboxRun run;
    for (uint64_t epoch = 1; epoch <= epochs; ++epoch) {
      channel_.epoch = epoch;
      MessageBody body;
      body.id = "key-" + std::to_string(epoch);
      body.conv = channel_.id;
      body.members = channel_.members;
      body.group = channel_;
      body.control = Control{Control::ChannelKey{channel_.id, epoch, kSuiteBase, seed}};
      auto taken = process_inbox_item(bob, item_from_alice(to_secret_json(body)), run);
      ASSERT_TRUE(taken) << epoch << ": " << taken.error().message();
    }
  }

  GroupMeta channel_;

 private:
  HostileRelay relay_{server};
};

TEST_P(KeyStoreGrowth, TheKeyStoreStaysSmallAndTheProfileOpens) {
  GetParam().grow(*this);
  EXPECT_LT(std::filesystem::file_size(account_file_paths(bob_dir.path()).keystore), 1u << 20);
  Client reopened = reopen(bob_dir);
  EXPECT_EQ(reopened.secrets().prekeys, bob.secrets().prekeys);
  EXPECT_EQ(reopened.secrets().channel_keys, bob.secrets().channel_keys);
  GetParam().check(*this);
}

INSTANTIATE_TEST_SUITE_P(
    KeyStore, KeyStoreGrowth,
    ::testing::Values(
        // Every top-up is handed out to senders who never send: ten sets are kept while
        // they are new, and the key a sender gets now opens its message.
        GrowthCase{"one_time_prekeys_never_used",
                   [](KeyStoreGrowth& t) {
                     for (int run = 0; run < 12; ++run) {
                       t.hand_out_all_prekeys();
                       ASSERT_TRUE(sync_inbox(t.bob));
                     }
                   },
                   [](KeyStoreGrowth& t) {
                     t.expect_one_time_sets(kOneTimeSetsKeptInGrace);
                     auto sent = t.send_text(t.alice, t.bob_account, "to a key just handed out");
                     ASSERT_TRUE(sent) << sent.error().message();
                     auto synced = sync_inbox(t.bob);
                     ASSERT_TRUE(synced) << synced.error().message();
                     EXPECT_EQ(*synced, 1u);
                   }},
        // A server that always reports none: the same bound, and once the keys are a day
        // old only four sets stay.
        GrowthCase{"server_reports_none_on_every_run",
                   [](KeyStoreGrowth& t) {
                     t.report_none_left();
                     for (int run = 0; run < 12; ++run) ASSERT_TRUE(sync_inbox(t.bob));
                     t.expect_one_time_sets(kOneTimeSetsKeptInGrace);
                     const int64_t later = static_cast<int64_t>(unix_now()) + kOneTimePrekeyGrace + 1;
                     ASSERT_TRUE(replenish_prekeys_at(t.bob, [later] { return later; }));
                   },
                   [](KeyStoreGrowth& t) { t.expect_one_time_sets(kOneTimeSetsKept); }},
        // An owner who sends the key of one epoch after another: the latest epochs stay,
        // the newest key first among them.
        GrowthCase{"channel_epochs",
                   [](KeyStoreGrowth& t) { t.channel_keys_for_epochs(200); },
                   [](KeyStoreGrowth& t) {
                     EXPECT_EQ(t.bob.secrets().channel_keys.size(), kChannelEpochsKept);
                     EXPECT_TRUE(channel_key(t.bob, t.channel_.id, 200));
                     EXPECT_TRUE(channel_key(t.bob, t.channel_.id, 201 - kChannelEpochsKept));
                     EXPECT_FALSE(channel_key(t.bob, t.channel_.id, 200 - kChannelEpochsKept));
                   }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vova::client
