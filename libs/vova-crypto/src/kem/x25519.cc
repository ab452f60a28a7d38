#include "kem/x25519.h"

#include <sodium.h>

#include "sodium_init.h"
#include "vova/crypto/secure.h"

namespace vova::x25519 {
void public_key(std::span<const uint8_t, 32> scalar, std::span<uint8_t, 32> out) {
  detail::ensure_sodium();
  crypto_scalarmult_base(out.data(), scalar.data());
}

bool shared_secret(std::span<const uint8_t, 32> scalar, std::span<const uint8_t, 32> peer,
                   std::span<uint8_t, 32> out) {
  detail::ensure_sodium();
  // libsodium refuses an all-zero result itself; the explicit check keeps the rule here
  // whatever the library version does.
  if (crypto_scalarmult(out.data(), scalar.data(), peer.data()) != 0 ||
      sodium_is_zero(out.data(), out.size())) {
    secure_wipe(out.data(), out.size());
    return false;
  }
  return true;
}

}  // namespace vova::x25519
