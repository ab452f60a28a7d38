// The commands of the conversation screens: the conversation list, one conversation's
// messages, opening a protected message, revealing hidden lines and opening a direct
// conversation with a contact.
#include <algorithm>
#include <vector>

#include "command_groups.h"
#include "conversation_views.h"
#include "vova/client/messaging/conversations.h"
#include "vova/client/messaging/line_reveal.h"
#include "vova/client/messaging/message_expiry.h"
#include "vova/client/messaging/message_opening.h"
#include "vova/desktop/args.h"
#include "vova/desktop/user_error_text.h"

namespace vova::desktop {
namespace {

using client::Client;
using client::ClientError;
using client::StoredMessage;

// The list sorts on this: a view's last_at, anything but an integer counting as 0.
int64_t last_at_key(const Json& view) {
  auto at = view.find("last_at");
  return at != view.end() && at->is_number_integer() ? at->get<int64_t>() : 0;
}

// Newest last message first; the stable sort keeps equal ones in conversation-id order.
CommandResult list_conversations(Client& client, const Json&) {
  // The list shows whatever the state holds; a failed save here is retried by the next sweep.
  (void)client::expire_messages(client);
  std::vector<Json> views;
  for (const auto& [id, conversation] : client.state().conversations) {
    views.push_back(conversation_view(client.state(), conversation));
  }
  std::ranges::stable_sort(views, std::greater<>(), last_at_key);
  return Json(std::move(views));
}

CommandResult list_messages(Client& client, const Json& args) {
  (void)client::expire_messages(client);
  auto conv = arg_str(args, "conv");
  if (!conv) return std::unexpected(conv.error());
  auto conversation = client.state().conversations.find(*conv);
  if (conversation == client.state().conversations.end()) {
    return command_error("No such conversation");
  }
  Json views = Json::array();
  for (const StoredMessage* message : messages_in_sent_order(conversation->second)) {
    views.push_back(message_view(client.state(), *message, message_is_open(*message)));
  }
  return views;
}

// The (conv, id) pair that names one message, read in that order.
std::expected<std::pair<std::string, std::string>, std::string> message_ref(const Json& args) {
  auto conv = arg_str(args, "conv");
  if (!conv) return std::unexpected(conv.error());
  auto id = arg_str(args, "id");
  if (!id) return std::unexpected(id.error());
  return std::pair(std::move(*conv), std::move(*id));
}

CommandResult open_message(Client& client, const Json& args) {
  auto ref = message_ref(args);
  if (!ref) return std::unexpected(ref.error());
  auto opened = client::open_message(client, ref->first, ref->second);
  if (!opened) return failed(opened.error());
  return message_view(client.state(), *opened, /*open=*/true);
}

CommandResult reveal_line(Client& client, const Json& args) {
  auto ref = message_ref(args);
  if (!ref) return std::unexpected(ref.error());
  auto revealed = client::reveal_line(client, ref->first, ref->second);
  if (!revealed) return failed(revealed.error());
  if (!*revealed) return Json{{"done", true}};
  const client::RevealedLine& line = **revealed;
  return Json{{"n", line.n}, {"total", line.total}, {"line", std::string(line.line)}};
}

CommandResult start_direct(Client& client, const Json& args) {
  auto account_id = arg_str(args, "account_id");
  if (!account_id) return std::unexpected(account_id.error());
  auto conv = client::start_direct(client, *account_id);
  if (!conv) return failed(conv.error());
  return Json{{"conv", *conv}};
}

}  // namespace

void add_conversation_commands(CommandSet& set) {
  set.account_commands["conversations"] = list_conversations;
  set.account_commands["messages"] = list_messages;
  set.account_commands["open_message"] = open_message;
  set.account_commands["reveal_line"] = reveal_line;
  set.account_commands["start_direct"] = start_direct;
}

}  // namespace vova::desktop
