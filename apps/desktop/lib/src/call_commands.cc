// The commands of calls: the ICE servers, the live calls and their keys, and starting,
// answering and ending a call.
#include "command_groups.h"
#include "vova/client/calls/call_keys.h"
#include "vova/client/common/base64.h"
#include "vova/desktop/args.h"
#include "vova/desktop/user_error_text.h"

namespace vova::desktop {
namespace {

using client::CallSession;
using client::Client;

Json keys_value(const client::CallKeys& keys) {
  return Json{{"send_key", client::base64url_encode(keys.send_key)},
              {"recv_key", client::base64url_encode(keys.recv_key)},
              {"sas", keys.sas}};
}

Json call_view(const Client& client, const CallSession& call) {
  const auto& contacts = client.state().contacts;
  const auto contact = contacts.find(call.peer);
  const bool known = contact != contacts.end();
  return Json{
      {"id", call.call_id},
      {"peer", call.peer},
      {"peer_name", known ? contact->second.username : call.peer.substr(0, 8)},
      {"peer_state", known ? client::to_value(contact->second.state) : Json(nullptr)},
      {"outgoing", call.outgoing},
      {"video", call.video},
      {"status", client::call_status_text(call.status)},
      {"level", suite_level_name(call.suite)},
      {"offer_sdp", call.outgoing ? Json(nullptr) : Json(call.offer_sdp)},
      {"answer_sdp", call.outgoing && call.answer_sdp ? Json(*call.answer_sdp) : Json(nullptr)},
      {"started", call.started},
  };
}

// The server's reply as it comes; the session held is used, none is opened for it.
CommandResult ice_servers(Client& client, const Json&) {
  auto reply = client.api().get_json("/calls/ice");
  if (!reply) return command_error(user_error_text(reply.error()));
  return std::move(*reply);
}

CommandResult call_keys(Client& client, const Json& args) {
  auto id = arg_str(args, "id");
  if (!id) return command_error(id.error());
  auto keys = client::call_keys(client, *id);
  if (!keys) return command_error(user_error_text(keys.error()));
  if (!keys->has_value()) return Json(nullptr);
  return keys_value(**keys);
}

CommandResult calls(Client& client, const Json&) {
  Json rows = Json::array();
  for (const auto& [id, call] : client.calls()) rows.push_back(call_view(client, call));
  return rows;
}

}  // namespace

void add_call_commands(CommandSet& set) {
  set.account_commands["ice_servers"] = ice_servers;
  set.account_commands["call_keys"] = call_keys;
  set.account_commands["calls"] = calls;
}

}  // namespace vova::desktop
