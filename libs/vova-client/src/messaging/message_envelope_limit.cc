#include "vova/client/messaging/message_envelope_limit.h"

#include "vova/client/messaging/send_message.h"
#include "vova/envelope/header.h"
#include "vova/envelope/seal.h"

namespace vova::client {

uint64_t longest_message_envelope() { return longest_envelope_length(kMaxMessageBody, kMaxRecipients); }

uint64_t longest_message_envelope_text() {
  // Four characters for every three bytes, the last group cut to what it encodes.
  return (longest_message_envelope() * 4 + 2) / 3;
}

}  // namespace vova::client
