// Turning one item of the server inbox into local state: opening its envelope, proving who
// sent it, and storing the message or handing its control to the feature it is for.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vova/client/api/server_records.h"
#include "vova/client/identity/account_state.h"
#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/keystore/own_keys.h"
#include "vova/client/messaging/opened_message.h"
#include "vova/client/state/message.h"

namespace vova::client {

// What one inbox run carries from item to item.
struct InboxRun {
  // The Secrets.prekeys entries of one-time prekeys that items were opened with. They stay
  // in the key store until the state that holds what they opened is saved: a crash before
  // that brings the items again, and they must still open.
  std::vector<std::string> consumed_prekeys;
  // Each sender's verified state and trust, refreshed once per run: a batch from one
  // sender costs one log fetch and one contact save, not one per item.
  std::map<std::string, std::pair<std::shared_ptr<const AccountState>, TrustState>> senders;
  // Senders whose log could not be fetched or read in this run, with the error: their
  // later items fail the same way without asking the server again.
  std::map<std::string, ClientError> failed_senders;
  // The bytes the history holds from each sender the user never accepted, counted once
  // per run and grown with what the run stores.
  std::map<std::string, uint64_t> stranger_bytes;
  // This device's keys found so far, by the fingerprint items name them with: finding a
  // key derives its public key, which at suite 3 costs as much as opening the item.
  std::map<Digest48, OwnKemKey> keys;
  // The message ids of the conversations the run stores into, direct and group alike.
  HeldMessageIds held_ids;
};

// The stored message (or, for a redelivered one, the message already stored), nothing for
// a control that leaves no message, or why the item is refused. A failure to fetch or read
// the sender's log is recorded in the run's unreadable senders. Changes the State in
// memory only; an item opened with a one-time prekey adds its entry to the run's consumed
// prekeys, and a later item sealed to an entry listed there is not addressed to this device.
ClientResult<std::optional<StoredMessage>> process_inbox_item(Client& client, const InboxItem& item,
                                                              InboxRun& run);

// Removes the consumed one-time prekeys from the key store and rewrites keystore.json;
// when the write fails they stay in memory as they stay in the file.
ClientResult<void> retire_prekeys(Client& client, std::span<const std::string> consumed);

}  // namespace vova::client
