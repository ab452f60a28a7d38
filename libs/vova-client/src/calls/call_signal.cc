/*
 * Builds call control messages (offer, answer, end) and sends them to a peer's devices.
 * call_signal makes the message body for the direct conversation with a fresh id, a wake word and
 * an expiry. send_call_signal stamps it with the current time and serializes it. It then fetches
 * the peer's device bundles for the suite, seals the plaintext with this device's signing key, and
 * posts each envelope with the signal's expiry and wake word. A failure before seal_and_post
 * returns its error with nothing posted.
 */
#include "vova/client/calls/call_signal.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "vova/client/api/unix_time.h"
#include "vova/client/common/uuid.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/messaging/envelope_posting.h"
#include "vova/client/messaging/recipient_bundles.h"
#include "vova/client/messaging/sender_meta.h"
#include "vova/client/state/ids.h"

namespace vova::client {

ClientResult<CallSignal> call_signal(const State& state, std::string_view peer, Control control,
                                     int64_t now) {
  auto id = new_random_uuid();
  if (!id) return std::unexpected(id.error());
  std::vector<std::string> members = {state.account_id, std::string(peer)};
  std::ranges::sort(members);
  CallSignal signal;
  // Only an offer uses the "call" wake word; answers and ends use "sync".
  signal.wake = std::holds_alternative<Control::CallOffer>(control.value) ? "call" : "sync";
  // In the test, a now of 1,800,000,000 gives an expiry of 1,800,000,120.
  signal.expires_at = now + kCallSignalLifetimeSeconds;
  signal.body.v = 1;
  signal.body.id = std::move(*id);
  signal.body.conv = conversation_id(members);
  signal.body.members = std::move(members);
  signal.body.sent_at = now;
  signal.body.control = std::move(control);
  return signal;
}

ClientResult<void> send_call_signal(Client& client, const std::string& peer, Control control,
                                    SuiteId suite) {
  auto signal = call_signal(client.state(), peer, std::move(control),
                            static_cast<int64_t>(unix_now()));
  if (!signal) return std::unexpected(signal.error());
  const SecretText encoded = to_secret_json(signal->body);

  // The peer's devices alone: this account's other devices have no part in the call.
  const std::string accounts[] = {peer};
  auto bundles = fetch_bundles(client, accounts, suite);
  if (!bundles) return std::unexpected(bundles.error());
  auto keys = device_keys_for_suite(client.secrets(), suite);
  if (!keys) return std::unexpected(keys.error());
  const EnvelopeMetadata meta = sender_meta(client, ContentKind::Message);
  // This views the bytes of encoded, which must stay alive until seal_and_post returns.
  const ByteView plaintext(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size());
  const SealTo seal = message_sealer(keys->signing, meta, plaintext, suite);
  // The lambda captures client and signal by reference and is used only inside the seal_and_post
  // call below.
  const PostTo post = [&](std::span<const DeviceAddress> to, ByteView envelope) {
    return post_envelopes(client, signal->expires_at, to, envelope, signal->wake);
  };
  auto posted = seal_and_post(bundles->keys, bundles->addresses, seal, post);
  if (!posted) return std::unexpected(posted.error());
  return {};
}

}  // namespace vova::client
