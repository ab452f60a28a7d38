// Each group of commands adds its bodies to the set; desktop_commands calls them all.
#pragma once

#include "vova/desktop/desktop_commands.h"

namespace vova::desktop {

void add_account_commands(CommandSet& set, const CommandOptions& options);
void add_settings_commands(CommandSet& set);
void add_vault_commands(CommandSet& set);
void add_file_commands(CommandSet& set);
void add_contact_commands(CommandSet& set);
void add_cloud_commands(CommandSet& set);

}  // namespace vova::desktop
