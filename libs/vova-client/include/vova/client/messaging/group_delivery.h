// Getting an owner's group controls to every member, however long it takes: a control that
// could not be sent is kept in the State and sent again, account by account, on the next
// inbox run and before the next post to its group, until each member's devices have it.
// Receivers take a control they already hold as a repeat, so sending one twice is harmless.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/state/control.h"
#include "vova/client/state/group.h"
#include "vova/crypto/suite.h"

namespace vova::client {

struct GroupControlSend {
  Control control;
  std::vector<std::string> recipients;
};

// Sends what is still kept for the group, then each control in order (send_group_control).
// From the first that fails on, every control is kept with its recipients and the State
// saved; the result is then that first failure.
ClientResult<void> deliver_group_controls(Client& client, const GroupMeta& group,
                                          std::vector<GroupControlSend> sends, SuiteId suite);

// Sends the kept controls (of `group` only, when given) again with the group's record as
// held now, one recipient account at a time; an account that has it is struck off, and a
// control that every account has is dropped, as is one whose group or channel key this
// device no longer holds. A network failure ends the round: the rest waits for the next.
// Saves the State when anything was struck off; the first failure is the result.
ClientResult<void> resend_group_controls(Client& client,
                                         std::optional<std::string_view> group = std::nullopt);

}  // namespace vova::client
