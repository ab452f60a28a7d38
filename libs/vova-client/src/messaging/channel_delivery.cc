/*
 * Builds the delivery for a group post: the public key of the group's channel key at its epoch,
 * plus the address of each active device of each member. The sending device is left out, but the
 * sender's other devices are kept. It fails if any member's identity cannot be had, or if no
 * address belongs to another account.
 */
#include "vova/client/messaging/channel_delivery.h"

#include <algorithm>

#include "vova/client/api/unix_time.h"
#include "vova/client/messaging/channel_keys.h"

namespace vova::client {

ClientResult<ChannelDelivery> channel_delivery(Client& client, const GroupMeta& group) {
  auto key = channel_key(client, group.id, group.epoch);
  if (!key) return std::unexpected(key.error());
  ChannelDelivery delivery{key->public_key(), {}};
  const std::string self = client.state().account_id;
  const std::string own_device = client.state().device_id;
  const auto now = static_cast<int64_t>(unix_now());
  for (const std::string& member : group.members) {
    auto identity = client.identity_of(member);
    if (!identity) return std::unexpected(identity.error());
    for (const DeviceCert* device : (*identity)->active_devices(now)) {
      if (member == self && device->device_id == own_device) continue;
      delivery.addresses.push_back(DeviceAddress{member, device->device_id});
    }
  }
  // all_of is true on an empty list. So if the only other active devices belong to this account,
  // or there are none at all, the post is refused. Example: self with devices d1 (this one) and
  // d2, and bob with none, gives [self/d2], which is rejected.
  if (std::ranges::all_of(delivery.addresses, [&](const DeviceAddress& address) {
        return address.account_id == self;
      })) {
    return std::unexpected(ClientError::invalid_input("recipients have no active devices"));
  }
  return delivery;
}

}  // namespace vova::client
