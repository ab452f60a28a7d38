// Each group of commands adds its bodies to the set; desktop_commands calls them all.
#pragma once

#include <expected>
#include <string>

#include "vova/client/identity/log_entry.h"
#include "vova/client/keystore/client.h"
#include "vova/client/keystore/new_account.h"
#include "vova/client/vault/cloud_rekey.h"
#include "vova/desktop/desktop_commands.h"

namespace vova::desktop {

void add_account_commands(CommandSet& set, const CommandOptions& options);
void add_settings_commands(CommandSet& set);
void add_vault_commands(CommandSet& set);
void add_file_commands(CommandSet& set);
void add_contact_commands(CommandSet& set);
void add_cloud_commands(CommandSet& set);
void add_enrollment_commands(CommandSet& set, const CommandOptions& options);
void add_device_commands(CommandSet& set);
void add_conversation_commands(CommandSet& set);
void add_attachment_commands(CommandSet& set, const CommandOptions& options);
void add_send_commands(CommandSet& set);
void add_sync_commands(CommandSet& set);
void add_call_commands(CommandSet& set);
void add_group_commands(CommandSet& set);

// What create_account and begin_enrollment read: the passphrase of the new key store,
// the server, the account's user name and password, and this device's name; the profile
// is the one the program holds.
std::expected<client::NewAccountInputs, std::string> new_account_inputs(
    const ProfileHold& profile, const Json& args, const CommandOptions& options);

// The own log and its state, refused (NeedsReverification) unless its account identity key
// is the one `aik` signs for.
client::ClientResult<client::OwnIdentity> own_log_under(client::Client& client,
                                                        const HybridSigningKey& aik);
// Signs `event` as the next entry of the own `log`, posts it alone and takes it up by
// verifying the own identity again. Once posted the entry stays, whatever fails after.
client::ClientResult<void> append_own_log(client::Client& client, const client::IdentityLog& log,
                                          const HybridSigningKey& aik, client::LogEvent event,
                                          uint64_t now);

}  // namespace vova::desktop
