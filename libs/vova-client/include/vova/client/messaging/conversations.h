// Conversations on this device: opening a direct one with a contact, and the member-id
// rule that group records and direct conversations share.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "vova/client/keystore/client.h"

namespace vova::client {

// True when any text is not a UUID in its one canonical form (36 characters, lowercase,
// hyphenated). Ids are compared as exact byte strings, so a second spelling of the same
// account would otherwise count as another member.
bool has_noncanonical_id(std::span<const std::string> ids);

// Opens (or finds) the direct conversation with a contact and saves the state; the
// conversation id. An account that is not a contact gives NotFound with its id and
// changes nothing. An existing conversation is left as it is. A failed save is returned;
// the new conversation stays in memory for the next save.
ClientResult<std::string> start_direct(Client& client, std::string_view account_id);

}  // namespace vova::client
