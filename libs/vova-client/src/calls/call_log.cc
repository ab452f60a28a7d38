/*
 * Records the end of a call as a notice in the direct conversation with the peer. finish_call
 * takes the call out of the live calls and builds a stored message whose notice text comes from
 * call_log_text. It appends that message to the conversation, creating the conversation if needed,
 * and then saves the state. call_log_text tells missed, unanswered, incoming and outgoing calls
 * apart and adds a length only for answered ones.
 */
#include "vova/client/calls/call_log.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "vova/client/api/unix_time.h"
#include "vova/client/common/saturating_time.h"
#include "vova/client/common/uuid.h"
#include "vova/client/state/ids.h"

namespace vova::client {
namespace {

// Negative durations show as 0:00. Under an hour the form is m:ss (75 s gives "1:15"), and from an
// hour on it is h:mm:ss (3725 s gives "1:02:05").
std::string duration_text(int64_t seconds) {
  seconds = std::max<int64_t>(seconds, 0);
  char text[32];
  if (seconds < 3600) {
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64, seconds / 60, seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
  }
  return text;
}

}  // namespace

std::string call_log_text(const CallSession& call, int64_t now) {
  const std::string kind = call.video ? "video" : "voice";
  // An unanswered incoming voice call reads "Missed voice call", and an unanswered outgoing one
  // reads "voice call not answered".
  if (!call.answer_sdp) return call.outgoing ? kind + " call not answered" : "Missed " + kind + " call";
  return std::string(call.outgoing ? "Outgoing " : "Incoming ") + kind + " call · " +
         duration_text(saturating_sub(now, call.started));
}

void finish_call(Client& client, std::string_view call_id) {
  finish_call(client, call_id, static_cast<int64_t>(unix_now()));
}

void finish_call(Client& client, std::string_view call_id, int64_t now) {
  const auto found = client.calls().find(call_id);
  if (found == client.calls().end()) return;
  // The session is moved into a local before the erase, because the erase destroys the map entry.
  const CallSession call = std::move(found->second);
  client.calls().erase(found);

  State& state = client.state();
  // Sorted members give both ends the same list, and so the same conversation id, whoever called.
  std::vector<std::string> members = {state.account_id, call.peer};
  std::ranges::sort(members);
  const std::string conv = conversation_id(members);

  StoredMessage entry;
  // A notice without an id would be one the message commands cannot address; the random
  // source failing here leaves the entry with an empty id rather than losing the log.
  entry.body.id = new_random_uuid().value_or(std::string());
  entry.body.conv = conv;
  entry.body.members = members;
  entry.body.sent_at = now;
  entry.from_account = call.outgoing ? state.account_id : call.peer;
  entry.outgoing = call.outgoing;
  entry.sender_state = TrustState::kVerified;
  entry.at = now;
  entry.suite = call.suite;
  entry.notice = call_log_text(call, now);

  // An existing conversation keeps its id and members; only a new one is filled in.
  auto [conversation, created] = state.conversations.try_emplace(conv);
  if (created) {
    conversation->second.id = conv;
    conversation->second.members = members;
  }
  conversation->second.messages.push_back(std::move(entry));
  (void)save_state(client);
}

}  // namespace vova::client
