// The cloud vault and backup commands: listing, storing, fetching and removing the
// account's files on the server, and storing an encrypted backup there.
#include <string>

#include "command_groups.h"
#include "vova/client/vault/cloud_vault.h"
#include "vova/desktop/args.h"
#include "vova/desktop/user_error_text.h"

namespace vova::desktop {
namespace {

using client::Client;

// The server's rows pass through unchanged. Failures are worded through user_error_text, like
// every body here.
CommandResult cloud_list(Client& client, const Json&) {
  auto rows = client::cloud_list(client);
  if (!rows) return command_error(user_error_text(rows.error()));
  return std::move(*rows);
}

// The path is checked before any upload. An absent folder becomes the empty string, and tags come
// from arg_list.
CommandResult cloud_upload(Client& client, const Json& args) {
  auto path = arg_path(args, "path");
  if (!path) return command_error(path.error());
  auto id = client::cloud_upload(client, *path, arg_opt_str(args, "folder").value_or(""),
                                 arg_list(args, "tags"));
  if (!id) return command_error(user_error_text(id.error()));
  return Json{{"id", *id}};
}

// The id is read before dest, so a request missing both names the id.
CommandResult cloud_download(Client& client, const Json& args) {
  auto id = arg_str(args, "id");
  if (!id) return command_error(id.error());
  auto dest = arg_path(args, "dest");
  if (!dest) return command_error(dest.error());
  auto bytes = client::cloud_download(client, *id, *dest);
  if (!bytes) return command_error(user_error_text(bytes.error()));
  // The reply holds the count that cloud_download returns.
  return Json{{"bytes", *bytes}};
}

CommandResult cloud_delete(Client& client, const Json& args) {
  auto id = arg_str(args, "id");
  if (!id) return command_error(id.error());
  if (auto deleted = client::cloud_delete(client, *id); !deleted) {
    return command_error(user_error_text(deleted.error()));
  }
  // An empty object signals success.
  return Json::object();
}

// Takes no arguments; the reply is the new backup's id.
CommandResult backup_create(Client& client, const Json&) {
  auto id = client::backup_create(client);
  if (!id) return command_error(user_error_text(id.error()));
  return Json{{"id", *id}};
}

}  // namespace

// Each body is registered among the account commands, which receive the account's Client along
// with the arguments.
void add_cloud_commands(CommandSet& set) {
  set.account_commands["cloud_list"] = cloud_list;
  set.account_commands["cloud_upload"] = cloud_upload;
  set.account_commands["cloud_download"] = cloud_download;
  set.account_commands["cloud_delete"] = cloud_delete;
  set.account_commands["backup_create"] = backup_create;
}

}  // namespace vova::desktop
