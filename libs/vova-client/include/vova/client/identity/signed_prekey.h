// SignedPrekey: a KEM key a device publishes for senders, signed by the device's own key
// of the same suite.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vova/client/identity/identity_error.h"
#include "vova/client/identity/prekey_kind.h"
#include "vova/crypto/kem.h"
#include "vova/crypto/sig.h"

namespace vova::client {

inline constexpr std::string_view kPrekeyContext = "vova-prekey-v1";

struct SignedPrekey {
  uint8_t kind = 0;
  std::string device_id{};
  uint64_t prekey_id = 0;
  int64_t expires = 0;  // written as u64, compared signed
  HybridKemPublicKey public_key;
  HybridSignature signature{};

  // Kind, expiry and the agreement of the key's suite with the signer's are the caller's.
  static IdentityResult<SignedPrekey> create(const HybridSigningKey& device_key, uint8_t kind,
                                             std::string_view device_id, uint64_t prekey_id,
                                             int64_t expires, HybridKemPublicKey public_key);
  // Signature not verified.
  static IdentityResult<SignedPrekey> decode(ByteView bytes);

  CryptoResult<Bytes> encode_body() const;
  CryptoResult<Bytes> encode() const;

  // The device is compared before the signature is checked, the expiry last (a prekey
  // whose expiry equals now still holds).
  IdentityResult<void> verify(const HybridVerifyingKey& device_key,
                              std::string_view expected_device_id, int64_t now) const;

  friend bool operator==(const SignedPrekey&, const SignedPrekey&) = default;
};

}  // namespace vova::client
