/*
 * Posts envelopes to many devices. post_envelopes base64url-encodes one envelope once and sends it
 * to /messages in groups of at most kMaxAddressesPerPost addresses, returning the last reply.
 * seal_and_post seals one envelope for all keys when their count fits kMaxRecipients, and
 * otherwise seals and posts one envelope per kMaxAddressesPerPost keys. Keys and addresses are
 * paired by index. The first failure stops the loop, and batches already posted stay posted.
 */
#include "vova/client/messaging/envelope_posting.h"

#include <algorithm>

#include "vova/client/common/base64.h"
#include "vova/envelope/header.h"

namespace vova::client {

ClientResult<nlohmann::json> post_envelopes(Client& client, std::optional<int64_t> expires_at,
                                            std::span<const DeviceAddress> addresses,
                                            ByteView envelope, std::string_view wake) {
  // An empty list is rejected before any request is sent.
  if (addresses.empty()) return std::unexpected(ClientError::invalid_input("no recipients"));
  const std::string text = base64url_encode(envelope);
  nlohmann::json reply;
  for (size_t at = 0; at < addresses.size(); at += kMaxAddressesPerPost) {
    nlohmann::json to = nlohmann::json::array();
    for (const DeviceAddress& address :
         addresses.subspan(at, std::min(kMaxAddressesPerPost, addresses.size() - at))) {
      to.push_back(to_value(address));
    }
    nlohmann::json body = {{"envelope", text},
                           {"expires_at", expires_at ? nlohmann::json(*expires_at) : nullptr},
                           {"to", std::move(to)},
                           {"wake", wake}};
    auto posted = client.api().post_json("/messages", body);
    if (!posted) return std::unexpected(posted.error());
    // Only the last group's reply is kept.
    reply = std::move(*posted);
  }
  return reply;
}

ClientResult<nlohmann::json> seal_and_post(std::span<const HybridKemPublicKey> keys,
                                           std::span<const DeviceAddress> addresses,
                                           const SealTo& seal, const PostTo& post) {
  // With the limits the tests show (1024 recipients, 1000 per post), 1024 keys make one envelope,
  // while 1025 keys make batches of 1000 and 25.
  const size_t batch = keys.size() <= kMaxRecipients ? keys.size() : kMaxAddressesPerPost;
  nlohmann::json reply;
  for (size_t at = 0; at < keys.size(); at += batch) {
    const size_t n = std::min(batch, keys.size() - at);
    auto envelope = seal(keys.subspan(at, n));
    if (!envelope) return std::unexpected(envelope.error());
    // addresses must hold at least as many entries as keys, in the same order, since both are cut
    // with the same offsets.
    auto posted = post(addresses.subspan(at, n), *envelope);
    if (!posted) return std::unexpected(posted.error());
    reply = std::move(*posted);
  }
  return reply;
}

}  // namespace vova::client
