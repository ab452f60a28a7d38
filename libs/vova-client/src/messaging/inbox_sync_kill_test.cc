// Inbox runs killed at any moment, as a crash or a power cut would end them: the account
// unlocks after each, and once a run completes every message sent is stored exactly once;
// none that the server was told to drop is missing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "messaging/exchange_test_support.h"
#include "vova/client/messaging/inbox_sync.h"

namespace vova::client {
namespace {

using testing::MessageExchangeTest;

TEST_F(MessageExchangeTest, SyncsKilledAnywhereLoseNoMessageAndStoreNoneTwice) {
  std::string conv;
  int sent = 0;
  for (const int after_ms : {0, 15, 40, 80, 150, 300}) {
    for (int i = 0; i < 2; ++i) {
      auto message = send_text(alice, bob_account, "message " + std::to_string(sent++));
      ASSERT_TRUE(message) << message.error().message();
      conv = message->body.conv;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Client restarted = reopen(bob_dir);
      (void)sync_inbox(restarted);
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  }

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
