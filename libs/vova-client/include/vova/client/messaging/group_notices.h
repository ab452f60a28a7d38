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

// How a member of `group` is named to the user, in notices and member lists alike: "You"
// for this account; for a contact the user's own name for it (nickname, else user name
// unless that is a generated "unknown-" one); else the group's name for it marked
// "(named by owner)", since an owner chose it and nobody checked it; else `unnamed`, or the
// first 8 characters of the id when that is empty. A stranger's group cannot make itself
// read as one of the user's contacts.
std::string group_member_name(const State& state, const GroupMeta& group, const std::string& id,
                              std::string_view unnamed = {});

// The names shown for members of `new_group` that `old_members` lacks, in the new list's
// order, each named as `group_member_name` does.
std::vector<std::string> added_member_names(const State& state, const GroupMeta& new_group,
                                            std::span<const std::string> old_members);

// The same for members of `old_members` that `new_group` no longer holds; their names
// still come from the new record.
std::vector<std::string> removed_member_names(const State& state, const GroupMeta& new_group,
                                              std::span<const std::string> old_members);

}  // namespace vova::client
