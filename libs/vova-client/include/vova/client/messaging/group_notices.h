// Notice entries of groups: the lines of text a group conversation shows in place of a
// message bubble when the group is made or changed, and the names they list.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vova/client/keystore/client.h"
#include "vova/client/state/group.h"

namespace vova::client {

// The actor a change notice names when the sending owner has no entry in the names.
inline std::string owner_fallback_name() { return "An owner"; }

// Makes sure the group's conversation exists with the group's members, then appends an
// outgoing notice entry from this device carrying a copy of the group record. Does not
// save: the caller saves once with its other changes. Fails only when no random id can be
// drawn, and then appends nothing.
ClientResult<void> add_group_notice(Client& client, const GroupMeta& group, std::string_view text);

// The names shown for members of `new_group` that `old_members` lacks, in the new list's
// order: the name the group's names give, else the first 8 characters of the id.
std::vector<std::string> added_member_names(const GroupMeta& new_group,
                                            std::span<const std::string> old_members);

// The same for members of `old_members` that `new_group` no longer holds; their names
// still come from the new record.
std::vector<std::string> removed_member_names(const GroupMeta& new_group,
                                              std::span<const std::string> old_members);

}  // namespace vova::client
