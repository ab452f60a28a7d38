// Revealing the lines of an Rariv-Oduzeze message one at a time: each reveal removes the
// line from the store, so every line is shown once on this device.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vova/client/keystore/client.h"
#include "vova/client/state/secret_text.h"

namespace vova::client {

struct RevealedLine {
  uint64_t n = 0;      // lines revealed so far, this one included
  uint64_t total = 0;  // lines the message arrived with
  SecretText line;
};

// The next hidden line, or nothing when the message holds no hidden lines (an ordinary
// message, or all lines shown). Sets read_at on the first reveal; after the last line the
// message is expired. An outgoing message is refused: its sender keeps no lines. A failed
// save undoes the reveal in memory and returns the error, so the line is not lost.
ClientResult<std::optional<RevealedLine>> reveal_line_at(Client& client,
                                                         std::string_view conversation_id,
                                                         std::string_view message_id, int64_t now);

ClientResult<std::optional<RevealedLine>> reveal_line(Client& client,
                                                      std::string_view conversation_id,
                                                      std::string_view message_id);

}  // namespace vova::client
