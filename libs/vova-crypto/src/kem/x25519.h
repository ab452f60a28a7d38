// X25519 through libsodium.
#pragma once

#include <cstdint>
#include <span>

namespace vova::x25519 {

void public_key(std::span<const uint8_t, 32> scalar, std::span<uint8_t, 32> out);

// False when the agreement fails or gives the all-zero secret (a small-order peer key):
// both count as a non-contributory agreement.
[[nodiscard]] bool shared_secret(std::span<const uint8_t, 32> scalar,
                                 std::span<const uint8_t, 32> peer, std::span<uint8_t, 32> out);

}  // namespace vova::x25519
