// The commands on a message's attachments: open a decrypted view copy with the desktop's
// program for its type, or save the decrypted file where the user chose.
#include <algorithm>

#include "command_groups.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/common/saturating_time.h"
#include "vova/client/messaging/message_expiry.h"
#include "vova/client/messaging/stored_message_lookup.h"
#include "vova/client/vault/account_files.h"
#include "vova/client/vault/attachment_fetch.h"
#include "vova/client/vault/view_copy.h"
#include "vova/desktop/args.h"
#include "vova/desktop/open_with_shell.h"
#include "vova/desktop/user_error_text.h"

namespace vova::desktop {
namespace {

using client::Client;
using client::ClientError;
using client::StoredMessage;

// A view copy is gone an hour after it was made at the latest.
constexpr int64_t kViewLifetimeSeconds = 3600;

// A copy of the message named by conv and msg_id.
std::expected<StoredMessage, std::string> find_message(Client& client, const Json& args) {
  auto conv = arg_str(args, "conv");
  if (!conv) return std::unexpected(conv.error());
  auto id = arg_str(args, "msg_id");
  if (!id) return std::unexpected(id.error());
  auto found = client::find_stored_message(client.state(), *conv, *id);
  if (!found) return std::unexpected("No such message");
  return **found;
}

uint64_t arg_index(const Json& args) {
  auto index = args.is_object() ? args.find("index") : args.end();
  // Both integer forms: the page's numbers parse as unsigned, built ones may be signed.
  if (index == args.end() || !index->is_number_integer()) return 0;
  return index->is_number_unsigned() || index->get<int64_t>() >= 0 ? index->get<uint64_t>() : 0;
}

// When the sweep deletes the copy: the message's own deadline, but never later than the
// view lifetime allows.
int64_t view_until(const StoredMessage& message, int64_t now) {
  const int64_t latest = client::saturating_add(now, kViewLifetimeSeconds);
  const std::optional<int64_t> deadline = client::message_deadline(message);
  return deadline ? std::min(*deadline, latest) : latest;
}

CommandResult open_attachment(Client& client, const Json& args, const Launcher& launch) {
  auto message = find_message(client, args);
  if (!message) return std::unexpected(message.error());
  const uint64_t index = arg_index(args);
  if (index >= message->body.attachments.size()) {
    return failed(ClientError::not_found("attachment"));
  }
  auto destination = client::create_view_file(client, message->body.attachments[index].name);
  if (!destination) return failed(destination.error());
  // A copy that is not recorded would sit on disk, decrypted, until the next lock.
  const auto remove_copy = [&destination] {
    std::error_code ignored;
    std::filesystem::remove(*destination, ignored);
  };
  auto fetched = client::fetch_attachment(client, *message, index, *destination);
  if (!fetched) {
    remove_copy();
    return failed(fetched.error());
  }

  const int64_t now = static_cast<int64_t>(client::unix_now());
  client.state().protected_views.emplace_back(destination->string(), view_until(*message, now));
  // Recorded before the file is shown, so that the sweep or the next lock deletes it.
  if (auto saved = client::save_state(client); !saved) {
    client.state().protected_views.pop_back();
    remove_copy();
    return failed(saved.error());
  }
  open_with_shell(*destination, launch);
  return Json{{"path", destination->string()}};
}

CommandResult download_attachment(Client& client, const Json& args) {
  auto message = find_message(client, args);
  if (!message) return std::unexpected(message.error());
  const uint64_t index = arg_index(args);
  auto dest = arg_path(args, "dest");
  if (!dest) return std::unexpected(dest.error());
  if (!message->outgoing && message->body.policy.no_copy) {
    return failed(
        ClientError::invalid_input("the sender does not allow saving this file; open it to view"));
  }
  // A peer's file must never replace the key store, the state or a sealed file.
  if (auto refused = client::refuse_output_in_account_dir(client, *dest); !refused) {
    return failed(refused.error());
  }
  auto bytes = client::fetch_attachment(client, *message, index, *dest);
  if (!bytes) return failed(bytes.error());
  return Json{{"bytes", *bytes}};
}

}  // namespace

void add_attachment_commands(CommandSet& set, const CommandOptions& options) {
  set.account_commands["open_attachment"] = [launch = options.launch_file](Client& client,
                                                                           const Json& args) {
    return open_attachment(client, args, launch);
  };
  set.account_commands["download_attachment"] = download_attachment;
}

}  // namespace vova::desktop
