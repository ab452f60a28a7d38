// An inbox run whose write of the key store fails after the state was saved: the run
// acknowledges nothing, the command layer brings the account back to what state.bin holds,
// and when the items come again they open and leave what they would have left the first
// time.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "messaging/exchange_test_support.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/common/base64.h"
#include "vova/client/keystore/state_reload.h"
#include "vova/client/messaging/group_control.h"
#include "vova/client/messaging/inbox_sync.h"

namespace vova::client {
namespace {

using testing::MessageExchangeTest;

constexpr const char* kCarol = "3f2a9c10-0000-4000-8000-000000000003";

struct KeystoreFaultCase {
  const char* name;
  // What Alice sends; gives the conversation and the text Bob must end up with in it.
  std::function<std::pair<std::string, std::string>(class FailedKeystoreWrite&)> send;
};

class FailedKeystoreWrite : public MessageExchangeTest,
                            public ::testing::WithParamInterface<KeystoreFaultCase> {
 public:
  // A one-time prekey opens it, and it is retired only once the state is saved.
  std::pair<std::string, std::string> text_message() {
    auto sent = send_text(alice, bob_account, "sealed to a one-time prekey");
    EXPECT_TRUE(sent) << sent.error().message();
    return {sent->body.conv, "sealed to a one-time prekey"};
  }

  // Bob is in Alice's channel at version 1; the key of its next epoch comes with version 2,
  // which adds Carol: the first item that brings version 2 tells Bob of her.
  std::pair<std::string, std::string> channel_change() {
    const GroupMeta channel = alices_channel();
    bob.state().groups[channel.id] = channel;
    upsert_group_conversation(bob, channel);

    GroupMeta changed = channel;
    changed.members.push_back(kCarol);
    std::ranges::sort(changed.members);
    changed.names[kCarol] = "carol";
    changed.version = 2;
    changed.epoch = 2;
    auto key = HybridKemSecretKey::generate(kSuiteBase);
    const Control control{Control::ChannelKey{changed.id, changed.epoch, kSuiteBase,
                                              base64url_encode_secret(key->to_bytes())}};
    const std::vector<std::string> to = {bob_account.account_id};
    auto sent = send_group_control(alice, control, changed, to, kSuiteBase);
    EXPECT_TRUE(sent) << sent.error().message();
    return {channel.id, "alice added carol (named by owner)"};
  }

 protected:
  // A folder in place of keystore.json: every rewrite of the key store fails at its rename.
  void break_keystore_writes() {
    const auto path = account_file_paths(bob_dir.path()).keystore;
    std::filesystem::remove(path);
    std::filesystem::create_directories(path / "blocked");
  }
  void repair_keystore_writes() {
    std::filesystem::remove_all(account_file_paths(bob_dir.path()).keystore);
  }

  size_t rejections() const {
    size_t n = 0;
    for (const SecurityEvent& event : bob.state().security_events) n += event.kind == "message_rejected";
    return n;
  }

  // The text of a message or the notice, whichever the entry carries.
  static std::vector<std::string> shown(const std::vector<StoredMessage>& messages) {
    std::vector<std::string> texts;
    for (const StoredMessage& message : messages) {
      if (message.notice) texts.push_back(*message.notice);
      else if (message.body.text) texts.emplace_back(*message.body.text);
    }
    return texts;
  }
};

TEST_P(FailedKeystoreWrite, TheItemComesAgainAndLeavesWhatItWouldHaveLeft) {
  const auto [conv, expected] = GetParam().send(*this);
  break_keystore_writes();
  // The run fails, or keeps the item as one that failed in passing: either way nothing is
  // acknowledged and the item comes again.
  (void)sync_inbox(bob);
  EXPECT_EQ(requests_to("POST", "/api/v1/messages/ack"), 0u);
  EXPECT_GT(service.queued_messages(bob_account.devices[0].device_id), 0u);
  // What the command layer does after a failed command.
  ASSERT_TRUE(reload_state(bob));

  repair_keystore_writes();
  auto synced = sync_inbox(bob);
  ASSERT_TRUE(synced) << synced.error().message();
  EXPECT_EQ(rejections(), 0u);
  EXPECT_EQ(service.queued_messages(bob_account.devices[0].device_id), 0u);
  EXPECT_EQ(shown(conversation_of(bob, conv)), std::vector<std::string>{expected});
  EXPECT_EQ(shown(reopen(bob_dir).state().conversations.at(conv).messages),
            std::vector<std::string>{expected});
}

INSTANTIATE_TEST_SUITE_P(
    InboxSync, FailedKeystoreWrite,
    ::testing::Values(
        KeystoreFaultCase{"one_time_prekey_retired", &FailedKeystoreWrite::text_message},
        KeystoreFaultCase{"channel_key_with_a_newer_record", &FailedKeystoreWrite::channel_change}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace vova::client
