/*
 * Wraps libsodium's Ed25519. Each call expands the 32-byte seed into libsodium's secret key and
 * wipes that copy afterwards. verify and classify_public_key work on public bytes only.
 * ensure_sodium runs before every libsodium call.
 */
#include "sig/ed25519.h"

#include <sodium.h>

#include "sodium_init.h"
#include "vova/crypto/secure.h"

namespace vova::ed25519 {
void public_key_from_seed(std::span<const uint8_t, 32> seed, std::span<uint8_t, 32> public_key) {
  detail::ensure_sodium();
  uint8_t secret[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(public_key.data(), secret, seed.data());
  secure_wipe(secret, sizeof(secret));
}

void sign(std::span<const uint8_t, 32> seed, ByteView message, std::span<uint8_t, 64> signature) {
  detail::ensure_sodium();
  uint8_t public_key[crypto_sign_PUBLICKEYBYTES];
  uint8_t secret[crypto_sign_SECRETKEYBYTES];
  // The call requires the public key output, but it goes unused; only the expanded secret signs.
  crypto_sign_seed_keypair(public_key, secret, seed.data());
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret);
  secure_wipe(secret, sizeof(secret));
}

bool verify(std::span<const uint8_t, 32> public_key, ByteView message,
            std::span<const uint8_t, 64> signature) {
  detail::ensure_sodium();
  // Any nonzero result, including malformed input, is a refusal.
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     public_key.data()) == 0;
}

PointClass classify_public_key(std::span<const uint8_t, 32> public_key) {
  detail::ensure_sodium();
  static constexpr uint8_t kBasePoint[32] = {
      0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
      0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
      0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};
  static constexpr uint8_t kIdentity[32] = {1};
  uint8_t sum[32];
  // Addition succeeds exactly when both inputs decode to curve points.
  if (crypto_core_ed25519_add(sum, public_key.data(), kBasePoint) != 0) {
    return PointClass::kUndecodable;
  }
  uint8_t multiple[32];
  // Three doublings give 2P, then 4P, then 8P; P has already decoded, so these results are not
  // checked. sodium_memcmp compares in constant time.
  crypto_core_ed25519_add(multiple, public_key.data(), public_key.data());
  crypto_core_ed25519_add(multiple, multiple, multiple);
  crypto_core_ed25519_add(multiple, multiple, multiple);
  if (sodium_memcmp(multiple, kIdentity, 32) == 0) return PointClass::kSmallOrder;
  return PointClass::kValid;
}

}  // namespace vova::ed25519
