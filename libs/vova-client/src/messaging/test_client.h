// Fixture of the messaging tests: an unlocked client in a scratch folder, and a switch
// that makes every save of state.bin fail the way a full or broken disk would.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "keystore/test_support.h"
#include "vova/client/keystore/state_file.h"

namespace vova::client::testing {

inline constexpr const char* kOwnAccount = "00000000-0000-4000-8000-00000000000a";
inline constexpr const char* kOwnDevice = "00000000-0000-4000-8000-0000000000d1";

class MessagingTest : public ::testing::Test {
 protected:
  static State own_state() {
    State state;
    state.account_id = kOwnAccount;
    state.device_id = kOwnDevice;
    return state;
  }

  // A folder in place of state.bin: the write goes through, the final rename fails.
  void break_saves() {
    std::filesystem::remove(state_path());
    std::filesystem::create_directories(state_path() / "blocked");
  }
  void repair_saves() { std::filesystem::remove_all(state_path()); }
  std::filesystem::path state_path() const { return account_file_paths(dir_.path()).state; }
  // What the next unlock would see.
  State saved_state() { return *load_state(state_path(), client_.keystore()); }

  // Appends a received message with text and one attachment to the conversation "c";
  // `change` sets what the test is about.
  template <typename Change>
  StoredMessage& add_message(std::string id, Change change) {
    StoredMessage message;
    message.body.id = std::move(id);
    message.body.conv = "c";
    message.body.text = secret_text("hello");
    message.body.attachments.push_back(Attachment{"blob", secret_text("key"), "a.txt", 3, {}, 1});
    message.from_account = "peer";
    change(message);
    Conversation& conversation = client_.state().conversations["c"];
    conversation.id = "c";
    conversation.messages.push_back(std::move(message));
    return conversation.messages.back();
  }
  StoredMessage& add_message(std::string id) {
    return add_message(std::move(id), [](StoredMessage&) {});
  }
  const StoredMessage& stored(size_t i = 0) {
    return client_.state().conversations.at("c").messages.at(i);
  }

  ScratchDir dir_;
  Client client_ = make_client(dir_.path(), sample_secrets(), own_state());
};

}  // namespace vova::client::testing
