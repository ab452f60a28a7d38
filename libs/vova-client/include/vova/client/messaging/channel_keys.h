// Channel keys: the KEM key, shared by the members of a channel for one epoch, that the
// owner's posts are sealed to. The owner makes one per membership change; members receive
// it in a control message and keep the keys of its latest epochs, so that posts still on
// their way stay readable.
#pragma once

#include <cstdint>
#include <string_view>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/state/control.h"
#include "vova/crypto/kem.h"

namespace vova::client {

// This device's key of the channel for the epoch (the first stored entry that matches).
// InvalidInput "channel key not available on this device" without one; a stored suite
// outside 1..3 or a seed of the wrong length is Crypto, a seed that is not base64url
// Locked. The caller's copy wipes itself when dropped.
ClientResult<HybridKemSecretKey> channel_key(const Client& client, std::string_view group_id,
                                             uint64_t epoch);

// Keeps a key received from the channel's owner (whose right to send it the caller has
// checked): the suite must be 1..3 (Crypto), the seed base64url (InvalidInput "channel
// key") and a valid key of the suite (Crypto). A key for a group and epoch already held is
// never replaced; a new one is appended with its seed text as received, the channel's keys
// beyond its kChannelEpochsKept latest epochs are dropped, and keystore.json is rewritten.
// When that write fails, memory keeps what the file keeps.
ClientResult<void> accept_channel_key(Client& client, const Control::ChannelKey& received);

}  // namespace vova::client
