// Sending a control message of a group (a new group record, or a channel key) to every
// device of the members, this account's other devices included.
#pragma once

#include <span>
#include <string>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/state/control.h"
#include "vova/client/state/group.h"
#include "vova/crypto/suite.h"

namespace vova::client {

// Seals one message body carrying `group` and `control` at `suite` to the prekeys of every
// reachable device of `recipients` and of this account, and posts it with the wake class
// "sync". Devices without a usable prekey do not get it; when no device is reachable
// nothing is sent and the call succeeds. Nothing is stored locally, and posting batches
// accepted before a failure stay delivered.
ClientResult<void> send_group_control(Client& client, const Control& control,
                                      const GroupMeta& group,
                                      std::span<const std::string> recipients, SuiteId suite);

}  // namespace vova::client
