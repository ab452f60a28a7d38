// Taking in the group record an incoming group message carries: the device's own copy of
// the group follows its owners' changes, and the change is told in a notice.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/state/group.h"

namespace vova::client {

// The parts a change notice lists: "added {names}" when any were added, then "removed
// {names}" when any were removed, each list joined by ", ".
std::vector<std::string> member_change_parts(const std::vector<std::string>& added,
                                             const std::vector<std::string>& removed);

// The texts joined with `separator` between them.
std::string joined_text(const std::vector<std::string>& texts, std::string_view separator);

// Merges `incoming`, sent by `sender`, into State.groups (in memory; nothing is saved). A
// group new to this device is stored without a notice when its creator sent it and this
// account is a member; a higher version from an owner of the held record replaces it and
// gives a notice such as "Alice added Bob, Carol and removed 3f2a9c10"; a version that is
// not higher changes nothing. Refusals are InvalidInput with the group rule's text.
ClientResult<std::optional<std::string>> apply_group_meta(Client& client, const GroupMeta& incoming,
                                                          std::string_view sender);

}  // namespace vova::client
