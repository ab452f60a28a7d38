// Receiving a message of a group or channel: the group record it carries is merged first,
// then the group as now held decides whether the sender may say what the message says.
#pragma once

#include <optional>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/messaging/opened_message.h"
#include "vova/client/state/message.h"

namespace vova::client {

// A message whose body carries a group record. Gives the stored message (a post, or the
// notice of a control that changed the group), nothing for a control that leaves no
// notice, or the reason it is refused (InvalidInput, or the errors of the channel key and
// of saving). Posts and group controls are accepted only from members and owners of the
// held group, channel posts and controls only from its owners. A record merged before a
// later refusal stays merged; one merged before a failed write of the key store or the
// state is taken back, so that the item brings it again when it comes back. `held_ids` is
// the inbox run's record of stored message ids.
ClientResult<std::optional<StoredMessage>> receive_group_message(Client& client,
                                                                 OpenedMessage opened,
                                                                 HeldMessageIds& held_ids);

}  // namespace vova::client
