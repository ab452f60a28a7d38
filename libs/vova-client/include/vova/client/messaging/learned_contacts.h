// Contacts this device records on its own: senders it never added, and the members of a
// group it is in. Each is pinned to the log fetched now, under a generated name.
#pragma once

#include <string>
#include <string_view>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/state/group.h"

namespace vova::client {

// Fetches the account's identity log, checks it with no pin to compare against and files
// the contact under `username` (its trust events are not kept). The fetch's error is
// returned and nothing is filed.
ClientResult<void> add_learned_contact(Client& client, const std::string& account_id,
                                       std::string username);

// `wanted`, or when a contact already has it as user name or nickname, `wanted` with the
// first free " (2)", " (3)", ... after it: a name an owner gave never passes for a
// contact's.
std::string learned_contact_name(const State& state, const std::string& wanted);

// "unknown-" and the first eight characters of the account id: a sender nobody added.
std::string unknown_sender_name(std::string_view account_id);

// Records every member of the group that is neither this account nor a contact yet, as
// "{name} (via {group})" or, without a name in the group, "member-" and eight characters.
// The first failed fetch ends it; contacts added before it stay. Does not save.
ClientResult<void> learn_member(Client& client, const GroupMeta& group);

}  // namespace vova::client
