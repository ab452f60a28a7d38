// Turning one item of the server inbox into local state: opening its envelope, proving who
// sent it, and storing the message or handing its control to the feature it is for.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vova/client/api/server_records.h"
#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/state/message.h"

namespace vova::client {

// The Secrets.prekeys entries of one-time prekeys that items were opened with. They stay
// in the key store until the state that holds what they opened is saved: a crash before
// that brings the items again, and they must still open.
using ConsumedPrekeys = std::vector<std::string>;

// The stored message (or, for a redelivered one, the message already stored), nothing for
// a control that leaves no message, or why the item is refused. Changes the State in
// memory only; an item opened with a one-time prekey adds its entry to `consumed`, and a
// later item sealed to an entry listed there is not addressed to this device.
ClientResult<std::optional<StoredMessage>> process_inbox_item(Client& client, const InboxItem& item,
                                                              ConsumedPrekeys& consumed);

// Removes the consumed one-time prekeys from the key store and rewrites keystore.json.
ClientResult<void> retire_prekeys(Client& client, std::span<const std::string> consumed);

}  // namespace vova::client
