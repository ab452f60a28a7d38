// An inbox item once its envelope opened and its signer checked out: the body and who
// sent it, as the handlers of direct messages, group messages and call signals get it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>

#include "vova/client/state/message.h"
#include "vova/crypto/suite.h"

namespace vova::client {

struct OpenedMessage {
  MessageBody body;
  std::string from_account;  // the signing device's account
  std::string from_device;   // the signing device
  SuiteId suite = kSuiteBase;  // of the envelope
  std::string server_id;     // the relay's message id
  TrustState sender_state = TrustState::kUnverified;
};

// The record an accepted message is stored as, received at `now`. A message whose
// deletion time has already come arrives wiped.
StoredMessage stored_message(OpenedMessage opened, std::optional<std::string> notice, int64_t now);

// The message ids of the conversations an inbox run stores into, each gathered when the run
// first stores into that conversation. Checking every item for a redelivery against the
// whole history, one message at a time, made a run's cost grow with the history instead of
// with the batch. Every message the run stores must go through it.
class HeldMessageIds {
 public:
  // Appends the message unless the conversation holds one with its body id already, so a
  // redelivered item is stored once.
  void append_once(Conversation& conversation, const StoredMessage& message);

 private:
  std::map<std::string, std::unordered_set<std::string>> by_conversation_;
};

}  // namespace vova::client
