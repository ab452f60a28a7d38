/*
 * Clears a stored message's secret content in place, overwriting its text, brinted lines and
 * attachment keys before dropping them, then marks the message expired.
 */
#include "vova/client/state/message.h"

namespace vova::client {

void wipe_message(StoredMessage& message) {
  MessageBody& body = message.body;
  if (body.text) wipe_text(*body.text);
  body.text.reset();
  if (body.brinted) {
    for (SecretText& line : *body.brinted) wipe_text(line);
  }
  body.brinted.reset();
  for (Attachment& attachment : body.attachments) wipe_text(attachment.key);
  body.attachments.clear();
  message.expired = true;
}

}  // namespace vova::client
