// Sends killed at any moment, as a crash or a power cut would end them: the account
// unlocks after each, with nothing of the send left in its folders; every send that
// returned is in the sender's history, and every message there reaches the recipient
// exactly once. A message posted but not yet saved when the kill came may reach the
// recipient without being in the sender's history: a send posts before it saves.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include "keystore/kill_test_support.h"
#include "messaging/exchange_test_support.h"
#include "vova/client/messaging/inbox_sync.h"
#include "vova/client/messaging/send_message.h"

namespace vova::client {
namespace {

struct KilledSendCase {
  const char* name;
  size_t file_size;  // 0: a text alone
  int sends_per_run;
};

class KilledSendTest : public testing::MessageExchangeTest,
                       public ::testing::WithParamInterface<KilledSendCase> {
 protected:
  // Every text of the messages stored in the client's conversations, with how often.
  static std::map<std::string, int> stored_texts(const Client& client) {
    std::map<std::string, int> texts;
    for (const auto& [id, conversation] : client.state().conversations) {
      for (const StoredMessage& message : conversation.messages) {
        if (message.body.text) texts[std::string(*message.body.text)] += 1;
      }
    }
    return texts;
  }
};

TEST_P(KilledSendTest, LeavesAProfileThatUnlocksAndLosesNoSavedMessage) {
  const KilledSendCase& c = GetParam();
  ASSERT_TRUE(save_state(alice));  // the runs start from the saved account, contacts and all
  const std::filesystem::path file = files.path() / "big.bin";
  std::ofstream(file, std::ios::binary) << std::string(c.file_size, 'f');
  int run_number = 0;
  std::set<std::string> attempted;
  const auto text_of = [&](int send) {
    return "run " + std::to_string(run_number) + " send " + std::to_string(send);
  };
  const auto send = [&](const testing::ChildReport& report) {
    Client restarted = reopen(alice_dir);
    for (int i = 0; i < c.sends_per_run; ++i) {
      OutgoingMessage message;
      message.to = {bob_account.account_id};
      message.text = text_of(i);
      if (c.file_size > 0) message.files = {file};
      if (!send_message(restarted, message)) return;
      report(text_of(i));
    }
  };
  testing::kill_during(17, send, [&](const testing::KilledRun& run) {
    for (int i = 0; i < c.sends_per_run; ++i) attempted.insert(text_of(i));
    ++run_number;
    testing::expect_profile_free(alice_dir.path());
    auto reopened = open_account(alice_dir.path(), testing::fast_protector("pw"));
    ASSERT_TRUE(reopened) << reopened.error().message();
    const std::map<std::string, int> history = stored_texts(*reopened);
    for (const std::string& text : run.reports) EXPECT_EQ(history.count(text), 1u) << text;
    testing::expect_no_working_files(alice_dir.path());
  });

  const std::map<std::string, int> history = stored_texts(reopen(alice_dir));
  auto synced = sync_inbox(bob);
  ASSERT_TRUE(synced) << synced.error().message();
  const std::map<std::string, int> received = stored_texts(bob);
  for (const auto& [text, times] : history) {
    EXPECT_EQ(times, 1) << text;
    EXPECT_EQ(received.count(text), 1u) << text;
  }
  for (const auto& [text, times] : received) {
    EXPECT_EQ(times, 1) << text;
    EXPECT_TRUE(attempted.contains(text)) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sends, KilledSendTest,
    ::testing::Values(KilledSendCase{"Text", 0, 2}, KilledSendCase{"WithAFile", size_t{2} << 20, 1}),
    [](const ::testing::TestParamInfo<KilledSendCase>& send_case) { return std::string(send_case.param.name); });

}  // namespace
}  // namespace vova::client
