// Posting a sealed envelope to the server's message relay for a list of devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vova/client/api/server_records.h"
#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/crypto/kem.h"

namespace vova::client {

// The most device addresses one POST /messages carries.
inline constexpr size_t kMaxAddressesPerPost = 1000;

// POSTs the envelope to "/messages" for the addresses, at most 1000 per request, one
// request after another; the envelope is encoded once. The reply of the last request, or
// the first failure (requests already accepted stay delivered). InvalidInput "no
// recipients" for an empty list.
ClientResult<nlohmann::json> post_envelopes(Client& client, std::optional<int64_t> expires_at,
                                            std::span<const DeviceAddress> addresses,
                                            ByteView envelope, std::string_view wake);

// Seals a plaintext to the given recipient keys.
using SealTo = std::function<ClientResult<Bytes>(std::span<const HybridKemPublicKey>)>;
// Posts one envelope to the given addresses (post_envelopes with the other inputs bound).
using PostTo =
    std::function<ClientResult<nlohmann::json>(std::span<const DeviceAddress>, ByteView)>;

// Seals once for all devices (keys[i] belongs to addresses[i]) and posts that envelope,
// when they fit one envelope's recipient limit. Beyond it, one envelope per posting batch,
// each sealed to that batch's devices alone: every device still gets an envelope addressed
// to it. The reply of the last post.
ClientResult<nlohmann::json> seal_and_post(std::span<const HybridKemPublicKey> keys,
                                           std::span<const DeviceAddress> addresses,
                                           const SealTo& seal, const PostTo& post);

}  // namespace vova::client
