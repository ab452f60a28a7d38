/*
 * Sends one group control message to the given accounts and always to this account's own devices.
 * It builds a message body that carries the control and the full group record, and serializes it
 * once. It then fetches the recipients' key bundles of `suite` and hands sealing and posting to
 * seal_and_post, through two callbacks: one seals the plaintext to a span of keys, the other posts
 * an envelope to a span of device addresses.
 */
#include "vova/client/messaging/group_control.h"

#include <algorithm>
#include <vector>

#include "vova/client/api/unix_time.h"
#include "vova/client/common/uuid.h"
#include "vova/client/keystore/own_keys.h"
#include "vova/client/messaging/envelope_posting.h"
#include "vova/client/messaging/recipient_bundles.h"

namespace vova::client {

ClientResult<void> send_group_control(Client& client, const Control& control,
                                      const GroupMeta& group,
                                      std::span<const std::string> recipients, SuiteId suite) {
  const std::string self = client.state().account_id;
  // Duplicate entries in `recipients` are kept as given; only this account is added, and only when
  // it is missing.
  std::vector<std::string> accounts(recipients.begin(), recipients.end());
  // This account's other devices keep their copy of the group in step.
  if (std::ranges::find(accounts, self) == accounts.end()) accounts.push_back(self);

  auto id = new_random_uuid();
  if (!id) return std::unexpected(id.error());
  MessageBody body;
  body.v = 1;
  body.id = std::move(*id);
  body.conv = group.id;
  body.members = group.members;
  body.sent_at = static_cast<int64_t>(unix_now());
  body.group = group;
  body.control = control;
  // The body is encoded before any bundle is fetched, so every envelope sealed below carries the
  // same id and sent_at.
  const SecretText encoded = to_secret_json(body);

  auto bundles = fetch_bundles(client, accounts, suite);
  if (!bundles) return std::unexpected(bundles.error());
  // With no device to reach, the call succeeds without sealing or posting anything.
  if (bundles->addresses.empty()) return {};
  const ByteView plaintext(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size());
  // The bundles are of `suite`, so the envelope and its signature are too.
  const SealTo seal = [&](std::span<const HybridKemPublicKey> to) {
    return seal_object(client, ContentKind::Message, {to.begin(), to.end()}, plaintext);
  };
  const PostTo post = [&](std::span<const DeviceAddress> to, ByteView envelope) {
    return post_envelopes(client, std::nullopt, to, envelope, "sync");
  };
  auto posted = seal_and_post(bundles->keys, bundles->addresses, seal, post);
  if (!posted) return std::unexpected(posted.error());
  return {};
}

}  // namespace vova::client
