// Where a channel post goes: one envelope sealed to the channel's key of the current
// epoch, addressed to every active device of every member. No prekey is fetched; who can
// read the post is decided by who holds the channel key.
#pragma once

#include <vector>

#include "vova/client/api/server_records.h"
#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/state/group.h"
#include "vova/crypto/kem.h"

namespace vova::client {

struct ChannelDelivery {
  HybridKemPublicKey key;
  std::vector<DeviceAddress> addresses;
};

// The channel's public key for the group's epoch (channel_key's errors), and each member's
// devices active now, in member order, after the member's identity is checked (its error
// ends the call); this device is left out. InvalidInput "recipients have no active
// devices" when no address, or only addresses of this account, remain.
ClientResult<ChannelDelivery> channel_delivery(Client& client, const GroupMeta& group);

}  // namespace vova::client
