// Sending a message: policy and conversation checks, attachments sealed to one-off keys
// and uploaded, the body sealed once to a verified prekey of every recipient device,
// posted to the relay and kept as the outgoing message.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/messaging/send_policy.h"
#include "vova/client/state/message.h"

namespace vova::client {

// The longest body JSON a message carries; larger content goes as files.
inline constexpr size_t kMaxMessageBody = 921'600;

struct OutgoingMessage {
  std::vector<std::string> to;          // direct: the other members, as the user chose them
  std::optional<std::string> conv;      // a group's id, or the direct conversation's
  std::optional<std::string> text;
  std::vector<std::filesystem::path> files;
  SendOptions options;
};

// The stored outgoing message, appended to its conversation and saved. Nothing is undone
// after a failure: uploaded files, their grants and batches already posted stay, as do
// contacts learnt and events recorded in memory.
ClientResult<StoredMessage> send_message(Client& client, const OutgoingMessage& message);

}  // namespace vova::client
