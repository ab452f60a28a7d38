// Inbox runs and sends killed at any moment, as a crash or a power cut would end them: the
// account unlocks after each; once a run completes every message sent is stored exactly
// once, none that the server was told to drop missing; and nothing a send with a file was
// working on is left once the next program takes the profile.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "messaging/exchange_test_support.h"
#include "vova/client/keystore/profile_lock.h"
#include "vova/client/messaging/inbox_sync.h"
#include "vova/client/messaging/send_message.h"

namespace vova::client {
namespace {

using testing::MessageExchangeTest;

TEST_F(MessageExchangeTest, SyncsKilledAnywhereLoseNoMessageAndStoreNoneTwice) {
  ASSERT_TRUE(save_state(bob));  // the runs start from the saved account, contacts and all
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

TEST_F(MessageExchangeTest, SendsWithAFileKilledAnywhereLeaveNoWorkingFiles) {
  ASSERT_TRUE(save_state(alice));
  const std::filesystem::path file = files.path() / "big.bin";
  std::ofstream(file, std::ios::binary) << std::string(size_t{6} << 20, 'f');
  for (const int after_ms : {0, 20, 60, 120, 250, 500}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Client restarted = reopen(alice_dir);
      OutgoingMessage with_file;
      with_file.to = {bob_account.account_id};
      with_file.files = {file};
      (void)send_message(restarted, with_file);
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);

    auto hold = ProfileLock::take(alice_dir.path());
    ASSERT_TRUE(hold && *hold);
    ASSERT_TRUE(open_account(alice_dir.path(), testing::fast_protector("pw")))
        << "killed after " << after_ms << " ms";
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(alice_dir.path(), ignored)) {
      const std::string name = entry.path().filename();
      EXPECT_FALSE(name.starts_with(".tmp") || name.starts_with("att-"))
          << entry.path() << " (killed after " << after_ms << " ms)";
    }
  }
}

}  // namespace
}  // namespace vova::client
