// The first record of a group or channel that this account creates.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "vova/client/keystore/client_error.h"
#include "vova/client/state/group.h"
#include "vova/client/state/state.h"

namespace vova::client {

// Version 1 of a new group owned by this account: `members` (each must be a contact, else
// NotFound "contact {id}"; this account's own id is no contact) plus this account, sorted
// by bytes without repeats; the name trimmed of white space; a fresh random nonce (Crypto
// when the system source fails); names from the user names of this account and the
// contacts. InvalidInput "malformed group state" when the result breaks a group rule.
ClientResult<GroupMeta> new_group_record(const State& state, std::string_view name, GroupKind kind,
                                         std::span<const std::string> members);

}  // namespace vova::client
