// Ed25519 through libsodium, with the strict verification the hybrid signature needs and
// our own classification of public keys.
#pragma once

#include <cstdint>
#include <span>

#include "vova/crypto/bytes.h"

namespace vova::ed25519 {

inline constexpr size_t kPublicKeySize = 32;
inline constexpr size_t kSignatureSize = 64;

void public_key_from_seed(std::span<const uint8_t, 32> seed, std::span<uint8_t, 32> public_key);
void sign(std::span<const uint8_t, 32> seed, ByteView message, std::span<uint8_t, 64> signature);

// Strict: S < L, R and A not of small order, A canonical, and the recomputed R must equal
// the signature's R bytes. OpenSSL's verifier is not used because it accepts small-order
// forgeries.
bool verify(std::span<const uint8_t, 32> public_key, ByteView message,
            std::span<const uint8_t, 64> signature);

enum class PointClass { kValid, kUndecodable, kSmallOrder };

// Undecodable when the bytes are no point of the curve; small order when 8P is the
// identity. Mixed-order points are valid here (libsodium's is_valid_point refuses them).
PointClass classify_public_key(std::span<const uint8_t, 32> public_key);

}  // namespace vova::ed25519
