// The local vault commands: listing, adding, changing, deleting and exporting the files
// kept sealed on this device, and the space they take.
#include <optional>
#include <string_view>

#include "command_groups.h"
#include "vova/client/state/json_codec.h"
#include "vova/client/vault/local_vault.h"
#include "vova/desktop/args.h"
#include "vova/desktop/user_error_text.h"

namespace vova::desktop {
namespace {

using client::Client;

// A query that is not text is treated as absent, so every item is listed.
CommandResult vault_list(Client& client, const Json& args) {
  const std::optional<std::string> query = arg_opt_str(args, "query");
  Json items = Json::array();
  for (const client::VaultItem& item : client::vault_list(client, query)) {
    items.push_back(client::to_value(item));
  }
  return items;
}

// Argument errors such as "missing field path" are passed on as they are; only failures from the
// vault go through user_error_text.
CommandResult vault_add(Client& client, const Json& args) {
  auto path = arg_path(args, "path");
  if (!path) return command_error(path.error());
  // The folder defaults to empty, and tags come from arg_list, so a non-list tags member adds
  // none.
  auto item = client::vault_add(client, *path, arg_opt_str(args, "folder").value_or(""),
                                arg_list(args, "tags"));
  if (!item) return command_error(user_error_text(item.error()));
  return client::to_value(*item);
}

CommandResult vault_update(Client& client, const Json& args) {
  auto id = arg_str(args, "id");
  if (!id) return command_error(id.error());
  // The folder changes only when it is given as text; otherwise it stays unset and keeps its
  // value.
  client::VaultItemChanges changes{.folder = arg_opt_str(args, "folder")};
  // A tags member of any kind replaces the tags: one that is no list clears them.
  if (args.is_object() && args.contains("tags")) changes.tags = arg_list(args, "tags");
  // Only a boolean favorite counts, so "yes" leaves the flag as it was.
  if (args.is_object() && args.contains("favorite") && args["favorite"].is_boolean()) {
    changes.favorite = args["favorite"].get<bool>();
  }
  auto item = client::vault_update(client, *id, changes);
  if (!item) return command_error(user_error_text(item.error()));
  return client::to_value(*item);
}

CommandResult vault_delete(Client& client, const Json& args) {
  auto id = arg_str(args, "id");
  if (!id) return command_error(id.error());
  if (auto deleted = client::vault_delete(client, *id); !deleted) {
    return command_error(user_error_text(deleted.error()));
  }
  // Success answers with an empty object.
  return Json::object();
}

CommandResult vault_export(Client& client, const Json& args) {
  auto id = arg_str(args, "id");
  if (!id) return command_error(id.error());
  auto dest = arg_path(args, "dest");
  if (!dest) return command_error(dest.error());
  auto bytes = client::vault_export(client, *id, *dest);
  if (!bytes) return command_error(user_error_text(bytes.error()));
  // The reply carries the number of bytes written to the destination.
  return Json{{"bytes", *bytes}};
}

CommandResult vault_usage(Client& client, const Json&) {
  return Json{{"bytes", client::vault_usage(client)}};
}

}  // namespace

// Registers each handler under the command name the page sends; all six are account commands.
void add_vault_commands(CommandSet& set) {
  set.account_commands["vault_list"] = vault_list;
  set.account_commands["vault_add"] = vault_add;
  set.account_commands["vault_update"] = vault_update;
  set.account_commands["vault_delete"] = vault_delete;
  set.account_commands["vault_export"] = vault_export;
  set.account_commands["vault_usage"] = vault_usage;
}

}  // namespace vova::desktop
