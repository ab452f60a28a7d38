// The commands on the account's contacts: list them, add one from the server's directory,
// re-check, accept or verify a contact's identity, show the safety number, name it.
#pragma once

#include <span>
#include <string_view>

#include "vova/client/keystore/client.h"
#include "vova/desktop/command_result.h"

namespace vova::desktop {

using ClientCommandBody = CommandResult (*)(client::Client& client, const Json& args);

struct NamedClientCommand {
  std::string_view name;
  ClientCommandBody body;
};

// contacts, add_contact, refresh_contact, accept_identity, safety_number, verify_contact
// and rename_contact.
std::span<const NamedClientCommand> contact_commands();

}  // namespace vova::desktop
