// The sync command: this device's inbox fetched and taken in; the reply counts the new
// messages.
#include "command_groups.h"
#include "vova/client/messaging/inbox_sync.h"
#include "vova/desktop/user_error_text.h"

namespace vova::desktop {
namespace {

CommandResult sync(client::Client& client, const Json&) {
  auto count = client::sync_inbox(client);
  if (!count) return command_error(user_error_text(count.error()));
  return Json{{"new", *count}};
}

}  // namespace

void add_sync_commands(CommandSet& set) { set.account_commands["sync"] = sync; }

}  // namespace vova::desktop
