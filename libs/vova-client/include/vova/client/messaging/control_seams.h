// Where messaging hands over to the group and call features: a received group message,
// a received call signal, and the key a channel post is sealed to. Each feature fills in
// its own function; until then a group message and a call signal are taken as handled and
// leave nothing behind, and a channel post is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vova/client/api/server_records.h"
#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/messaging/opened_message.h"
#include "vova/client/state/control.h"
#include "vova/client/state/group.h"
#include "vova/crypto/kem.h"

namespace vova::client {

// A message whose body carries a group record (body.group is set): merged into the
// group's state, then stored or applied as a control. The stored message, nothing for a
// control that leaves none, or the reason the item is refused.
ClientResult<std::optional<StoredMessage>> receive_group_message(Client& client,
                                                                 OpenedMessage opened);

// A call signal of a direct conversation of two (the caller has checked that); it never
// fails: a signal that does not fit is dropped.
void apply_call_control(Client& client, Control control, const std::string& from_account,
                        int64_t sent_at, SuiteId suite, const std::vector<std::string>& members);

// What a channel post is sealed to and addressed to: the channel's key for the group's
// epoch, and every active device of every member except this one.
struct ChannelDelivery {
  HybridKemPublicKey key;
  std::vector<DeviceAddress> addresses;
};
ClientResult<ChannelDelivery> channel_delivery(Client& client, const GroupMeta& group);

}  // namespace vova::client
