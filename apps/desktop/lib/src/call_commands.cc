// The commands of calls: the ICE servers, the live calls and their keys, and starting,
// answering and ending a call.
#include "command_groups.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/calls/call_keys.h"
#include "vova/client/calls/call_log.h"
#include "vova/client/calls/call_signal.h"
#include "vova/client/calls/ringing.h"
#include "vova/client/common/base64.h"
#include "vova/client/common/uuid.h"
#include "vova/crypto/random.h"
#include "vova/desktop/args.h"
#include "vova/desktop/user_error_text.h"

namespace vova::desktop {
namespace {

using client::CallSession;
using client::Client;

Json keys_value(const client::CallKeys& keys) {
  // Both keys go out as base64url text; the short authentication string is passed as it is.
  return Json{{"send_key", client::base64url_encode(keys.send_key)},
              {"recv_key", client::base64url_encode(keys.recv_key)},
              {"sas", keys.sas}};
}

// The peer's name comes from the contacts; an unknown peer shows the first 8 characters of its id
// and a null state. Each side is given the session description the other party wrote: the offer
// only on an incoming call, the answer only on an outgoing call that has one.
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
  // Failures become user-facing text; a successful reply is passed to the page unchanged.
  auto reply = client.api().get_json("/calls/ice");
  if (!reply) return command_error(user_error_text(reply.error()));
  return std::move(*reply);
}

CommandResult session_description_too_large() {
  return command_error(
      user_error_text(client::ClientError::invalid_input("session description too large")));
}

// The level a call is placed at: the one named, else the account's default.
std::expected<SuiteId, std::string> call_suite(const Client& client, const Json& args) {
  if (auto level = arg_opt_str(args, "level")) {
    // A named level that does not parse is refused rather than replaced by the default.
    auto suite = parse_security_level(*level);
    if (!suite) return std::unexpected("unknown level");
    return *suite;
  }
  const uint16_t preferred = client.state().default_suite;
  // Only a stored strong or ultra default is honoured; any other value falls back to base.
  return preferred == kSuiteStrong || preferred == kSuiteUltra ? preferred : kSuiteBase;
}

CommandResult call_start(Client& client, const Json& args) {
  // Arguments are checked before any session is opened, so a missing field fails without touching
  // the network.
  auto suite = call_suite(client, args);
  if (!suite) return command_error(suite.error());
  auto peer = arg_str(args, "peer");
  if (!peer) return command_error(peer.error());
  const bool video = arg_bool(args, "video");
  auto sdp = arg_str(args, "sdp");
  if (!sdp) return command_error(sdp.error());
  if (auto session = client.ensure_session(); !session) {
    return command_error(user_error_text(session.error()));
  }
  // The contact check comes after the session is ensured, so it never decides whether a session is
  // opened.
  if (!client.state().contacts.contains(*peer)) {
    return command_error(user_error_text(client::ClientError::not_found("contact " + *peer)));
  }
  // The session description is size-checked before a call id or secret is generated.
  if (sdp->size() > client::kMaxSessionDescriptionBytes) return session_description_too_large();
  auto call_id = client::new_random_uuid();
  if (!call_id) return command_error(user_error_text(call_id.error()));
  // The secret goes to the peer in the offer as base64url and is kept in the record as own_secret.
  auto own_secret = random_array<client::kCallSecretSize>();
  if (!own_secret) return command_error(user_error_text(own_secret.error()));

  client::Control offer{client::Control::CallOffer{
      *call_id, *sdp, video, client::base64url_encode_secret(*own_secret)}};
  // A failed send returns before the record is stored, so no call is left ringing in the table.
  if (auto sent = client::send_call_signal(client, *peer, std::move(offer), *suite); !sent) {
    return command_error(user_error_text(sent.error()));
  }
  // The outgoing call is recorded as ringing with no answer and no peer secret yet.
  client.calls().emplace(*call_id,
                         CallSession{.call_id = *call_id,
                                     .peer = *peer,
                                     .status = client::CallStatus::kRinging,
                                     .offer_sdp = std::move(*sdp),
                                     .answer_sdp = std::nullopt,
                                     .own_secret = *own_secret,
                                     .started = static_cast<int64_t>(client::unix_now()),
                                     .suite = *suite,
                                     .outgoing = true,
                                     .video = video,
                                     .peer_secret = std::nullopt});
  return Json{{"call_id", *call_id}};
}

CommandResult call_answer(Client& client, const Json& args) {
  auto id = arg_str(args, "id");
  if (!id) return command_error(id.error());
  auto sdp = arg_str(args, "sdp");
  if (!sdp) return command_error(sdp.error());
  if (auto session = client.ensure_session(); !session) {
    return command_error(user_error_text(session.error()));
  }
  if (sdp->size() > client::kMaxSessionDescriptionBytes) return session_description_too_large();
  const auto found = client.calls().find(*id);
  if (found == client.calls().end()) {
    return command_error(user_error_text(client::ClientError::not_found("call")));
  }
  CallSession& call = found->second;
  // Only an incoming call that is still ringing can be answered; an outgoing or finished call is
  // refused.
  if (call.outgoing || call.status != client::CallStatus::kRinging) {
    return command_error(user_error_text(client::ClientError::invalid_input("call is not ringing")));
  }
  // Kept even if the answer cannot be sent: the page then ends the call.
  call.answer_sdp = *sdp;
  call.status = client::CallStatus::kActive;

  client::Control answer{
      client::Control::CallAnswer{*id, *sdp, client::base64url_encode_secret(call.own_secret)}};
  if (auto sent = client::send_call_signal(client, call.peer, std::move(answer), call.suite); !sent) {
    return command_error(user_error_text(sent.error()));
  }
  // Sending leaves the table alone, so `call` still refers to the record.
  auto keys = client::derive_call_keys(call, client.state().account_id);
  if (!keys) return command_error(user_error_text(keys.error()));
  // The keys for the answered call go straight back to the page in the same form call_keys gives.
  return keys_value(*keys);
}

// Ends the call here whatever becomes of the signal, so a peer that cannot be reached
// never keeps a call live on this device.
CommandResult call_end(Client& client, const Json& args) {
  auto id = arg_str(args, "id");
  if (!id) return command_error(id.error());
  const auto found = client.calls().find(*id);
  if (found == client.calls().end()) {
    return command_error(user_error_text(client::ClientError::not_found("call")));
  }
  CallSession& call = found->second;
  // Ending an incoming call that is still ringing counts as declining it; any other end, including
  // hanging up one's own ringing call, is "ended".
  const bool declined = !call.outgoing && call.status == client::CallStatus::kRinging;
  call.status = declined ? client::CallStatus::kDeclined : client::CallStatus::kEnded;
  client::Control end{client::Control::CallEnd{*id, declined ? "declined" : "ended"}};
  auto sent = client::send_call_signal(client, call.peer, std::move(end), call.suite);
  // finish_call runs before the send result is checked, so a failed signal still removes the call
  // here while the error is reported.
  client::finish_call(client, *id);
  if (!sent) return command_error(user_error_text(sent.error()));
  return Json::object();
}

CommandResult call_keys(Client& client, const Json& args) {
  auto id = arg_str(args, "id");
  if (!id) return command_error(id.error());
  auto keys = client::call_keys(client, *id);
  if (!keys) return command_error(user_error_text(keys.error()));
  // A call that has no keys yet gives null instead of an error.
  if (!keys->has_value()) return Json(nullptr);
  return keys_value(**keys);
}

// The page polls this: a call whose ring time is over has ended by the time it looks.
CommandResult calls(Client& client, const Json&) {
  client::end_unanswered_rings(client, static_cast<int64_t>(client::unix_now()));
  Json rows = Json::array();
  // Rows follow the iteration order of the call table.
  for (const auto& [id, call] : client.calls()) rows.push_back(call_view(client, call));
  return rows;
}

}  // namespace

void add_call_commands(CommandSet& set) {
  // Every call command is an account command, run against the open client.
  set.account_commands["ice_servers"] = ice_servers;
  set.account_commands["call_start"] = call_start;
  set.account_commands["call_answer"] = call_answer;
  set.account_commands["call_keys"] = call_keys;
  set.account_commands["call_end"] = call_end;
  set.account_commands["calls"] = calls;
}

}  // namespace vova::desktop
