/*
 * Builds the whole desktop command table by letting each command group register its commands into
 * one CommandSet. Only the account, enrollment and attachment groups receive the caller's options.
 */
#include "vova/desktop/desktop_commands.h"

#include "command_groups.h"

namespace vova::desktop {

CommandSet desktop_commands(const CommandOptions& options) {
  CommandSet set;
  add_account_commands(set, options);
  add_settings_commands(set);
  add_vault_commands(set);
  add_file_commands(set);
  add_contact_commands(set);
  add_cloud_commands(set);
  add_enrollment_commands(set, options);
  add_device_commands(set);
  add_conversation_commands(set);
  add_attachment_commands(set, options);
  add_send_commands(set);
  add_sync_commands(set);
  add_group_commands(set);
  return set;
}

}  // namespace vova::desktop
