// Inbox runs killed at any moment, as a crash or a power cut would end them: the account
// unlocks after each, with nothing of the run left in its folders; once a run completes
// every message sent is stored exactly once, none that the server was told to drop missing.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "keystore/kill_test_support.h"
#include "messaging/exchange_test_support.h"
#include "vova/client/messaging/inbox_sync.h"
#include "vova/client/messaging/send_message.h"

namespace vova::client {
namespace {

using testing::MessageExchangeTest;

TEST_F(MessageExchangeTest, SyncsKilledAnywhereLoseNoMessageAndStoreNoneTwice) {
  ASSERT_TRUE(save_state(bob));  // the runs start from the saved account, contacts and all
  std::string conv;
  int sent = 0;
  // A new message waits in the inbox for each run, beside those a killed run left there.
  const auto send_one = [&] {
    auto message = send_text(alice, bob_account, "message " + std::to_string(sent++));
    ASSERT_TRUE(message) << message.error().message();
    conv = message->body.conv;
  };
  send_one();
  const auto sync = [&](const testing::ChildReport& report) {
    Client restarted = reopen(bob_dir);
    if (sync_inbox(restarted)) report("synced");
  };
  testing::kill_during(17, sync, [&](const testing::KilledRun&) {
    testing::expect_profile_free(bob_dir.path());
    ASSERT_TRUE(open_account(bob_dir.path(), testing::fast_protector("pw")));
    testing::expect_no_working_files(bob_dir.path());
    send_one();
  });

  Client restarted = reopen(bob_dir);
  auto synced = sync_inbox(restarted);
  ASSERT_TRUE(synced) << synced.error().message();
  EXPECT_EQ(service.queued_messages(bob_account.devices[0].device_id), 0u);
  std::map<std::string, int> stored;
  for (const StoredMessage& message : restarted.state().conversations.at(conv).messages) {
    stored[std::string(*message.body.text)] += 1;
  }
  ASSERT_EQ(stored.size(), static_cast<size_t>(sent));
  for (const auto& [text, times] : stored) EXPECT_EQ(times, 1) << text;
}

}  // namespace
}  // namespace vova::client
