#include "vova/client/calls/call_control.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "vova/client/api/unix_time.h"
#include "vova/client/calls/call_log.h"
#include "vova/client/calls/ringing.h"
#include "vova/client/common/base64.h"
#include "vova/client/common/saturating_time.h"
#include "vova/client/common/uuid.h"
#include "vova/crypto/random.h"

namespace vova::client {
namespace {

std::optional<CallSecret> decode_call_secret(std::string_view text) {
  auto bytes = base64url_decode_secret(text);
  if (!bytes || bytes->size() != kCallSecretSize) return std::nullopt;
  return CallSecret(std::span<const uint8_t, kCallSecretSize>(bytes->data(), kCallSecretSize));
}

bool call_was_handled(const State& state, std::string_view call_id) {
  return std::ranges::find(state.handled_calls, call_id) != state.handled_calls.end();
}

void remember_handled_call(State& state, std::string call_id) {
  auto& ids = state.handled_calls;
  if (ids.size() >= kMaxHandledCalls) ids.erase(ids.begin(), ids.end() - (kMaxHandledCalls - 1));
  ids.push_back(std::move(call_id));
}

void apply_offer(Client& client, Control::CallOffer& offer, std::string_view from_account,
                 int64_t sent_at, SuiteId suite, int64_t now) {
  auto peer_secret = decode_call_secret(offer.secret);
  if (!peer_secret || offer.sdp.size() > kMaxSessionDescriptionBytes) return;
  // A call id seen before is a replay, whether its call still rings or ended long ago:
  // it neither rings again nor leaves another notice.
  if (!parse_uuid(offer.call_id) || client.calls().contains(offer.call_id) ||
      call_was_handled(client.state(), offer.call_id)) {
    return;
  }
  auto own_secret = random_array<kCallSecretSize>();
  if (!own_secret) return;

  const std::string call_id = offer.call_id;
  // Saved with the call's log entry at the latest. An offer dropped below is handled too:
  // it does not ring later when the relay brings it again.
  remember_handled_call(client.state(), call_id);
  // A peer's clock can be anywhere: the age saturates rather than wrapping into a fresh
  // offer, and an offer from the future counts as just sent.
  const bool stale = saturating_sub(now, sent_at) > kOfferRingSeconds;
  end_unanswered_rings(client, now);
  // A stale offer never rings, so it takes no place among the ringing calls.
  if (!stale && !may_ring(client, from_account)) return;
  client.calls().emplace(call_id, CallSession{.call_id = call_id,
                                              .peer = std::string(from_account),
                                              .status = CallStatus::kRinging,
                                              .offer_sdp = std::move(offer.sdp),
                                              .answer_sdp = std::nullopt,
                                              .own_secret = *own_secret,
                                              .started = std::min(sent_at, now),
                                              .suite = suite,
                                              .outgoing = false,
                                              .video = offer.video,
                                              .peer_secret = std::move(peer_secret)});
  if (stale) finish_call(client, call_id, now);
}

void apply_answer(Client& client, Control::CallAnswer& answer, std::string_view from_account,
                  SuiteId suite) {
  const auto found = client.calls().find(answer.call_id);
  if (found == client.calls().end()) return;
  CallSession& call = found->second;
  if (!call.outgoing || call.peer != from_account || call.status != CallStatus::kRinging ||
      call.suite != suite || answer.sdp.size() > kMaxSessionDescriptionBytes) {
    return;
  }
  auto peer_secret = decode_call_secret(answer.secret);
  if (!peer_secret) return;
  call.peer_secret = std::move(peer_secret);  // assignment overwrites an older secret in place
  call.answer_sdp = std::move(answer.sdp);
  call.status = CallStatus::kActive;
}

void apply_end(Client& client, const Control::CallEnd& end, std::string_view from_account,
               int64_t now) {
  const auto found = client.calls().find(end.call_id);
  if (found == client.calls().end() || found->second.peer != from_account) return;
  found->second.status = end.reason == "declined" ? CallStatus::kDeclined : CallStatus::kEnded;
  finish_call(client, end.call_id, now);
}

}  // namespace

void apply_call_control(Client& client, Control control, const std::string& from_account,
                        int64_t sent_at, SuiteId suite, const std::vector<std::string>& members) {
  apply_call_control(client, std::move(control), from_account, sent_at, suite, members,
                     static_cast<int64_t>(unix_now()));
}

void apply_call_control(Client& client, Control control, const std::string& from_account,
                        int64_t sent_at, SuiteId suite, const std::vector<std::string>& members,
                        int64_t now) {
  // The account's own other devices see its signals too; only the peer's count.
  if (from_account == client.state().account_id ||
      std::ranges::find(members, from_account) == members.end()) {
    return;
  }
  if (auto* offer = std::get_if<Control::CallOffer>(&control.value)) {
    apply_offer(client, *offer, from_account, sent_at, suite, now);
  } else if (auto* answer = std::get_if<Control::CallAnswer>(&control.value)) {
    apply_answer(client, *answer, from_account, suite);
  } else if (auto* end = std::get_if<Control::CallEnd>(&control.value)) {
    apply_end(client, *end, from_account, now);
  }
}

}  // namespace vova::client
