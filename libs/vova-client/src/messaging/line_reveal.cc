/*
 * Reveals the lines of a stored incoming brinted message one per call. Each call takes the first
 * remaining line, numbers it and saves the state before returning it. When no lines remain, the
 * message is marked expired and its list is dropped. If the save fails, the message is restored
 * from a copy so the same line can be revealed on a retry. reveal_line only passes the current
 * clock to reveal_line_at.
 */
#include "vova/client/messaging/line_reveal.h"

#include "vova/client/api/unix_time.h"
#include "vova/client/messaging/stored_message_lookup.h"

namespace vova::client {

ClientResult<std::optional<RevealedLine>> reveal_line_at(Client& client,
                                                         std::string_view conversation_id,
                                                         std::string_view message_id, int64_t now) {
  auto found = find_stored_message(client.state(), conversation_id, message_id);
  if (!found) return std::unexpected(found.error());
  StoredMessage& message = **found;
  // Outgoing messages are refused before their lines are looked at, whether they have any or not.
  if (message.outgoing) {
    return std::unexpected(
        ClientError::invalid_input("the sender keeps no copy of an Rariv-Oduzeze message"));
  }
  // A message with no line list is not an error: the result is an empty optional and nothing is
  // saved.
  if (!message.body.brinted) return std::nullopt;

  // Kept until the save succeeds, so that a line is never gone from disk and memory
  // without having been shown.
  StoredMessage before = message;
  std::optional<RevealedLine> revealed;
  auto& lines = *message.body.brinted;
  if (!lines.empty()) {
    // Only the first reveal sets read_at; a time set earlier by opening the message is kept.
    if (!message.read_at) message.read_at = now;
    // The counter is incremented before use, so the first line is n = 1; total is the count
    // recorded on the message.
    revealed =
        RevealedLine{++message.brinted_revealed, message.brinted_total, std::move(lines.front())};
    lines.erase(lines.begin());
  }
  // Also runs when the list was already empty, so an empty list expires the message, is saved, and
  // yields no line.
  if (lines.empty()) {
    message.body.brinted.reset();
    message.expired = true;
  }
  if (auto saved = save_state(client); !saved) {
    // Restores the lines, counter, read_at and expired flag together.
    message = std::move(before);
    return std::unexpected(saved.error());
  }
  return revealed;
}

ClientResult<std::optional<RevealedLine>> reveal_line(Client& client,
                                                      std::string_view conversation_id,
                                                      std::string_view message_id) {
  return reveal_line_at(client, conversation_id, message_id, static_cast<int64_t>(unix_now()));
}

}  // namespace vova::client
