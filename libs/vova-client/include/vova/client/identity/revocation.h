// Revocation: the account identity key's withdrawal of one device certificate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vova/client/identity/device_cert.h"
#include "vova/client/identity/identity_error.h"
#include "vova/crypto/hash.h"
#include "vova/crypto/sig.h"

namespace vova::client {

inline constexpr std::string_view kRevocationContext = "vova-revocation-v1";

// 0 unspecified, 1 "lost" (also account recovery's reason), 2 "compromised", 3 "retired",
// 4 "superseded".
inline constexpr uint8_t kMaxRevocationReason = 4;
inline constexpr uint8_t kRevocationLost = 1;

// The reason a user's text names, compared byte for byte; 0 for anything else.
uint8_t revocation_reason_from_text(std::string_view text);

struct Revocation {
  std::string account_id{};
  std::string device_id{};
  Digest48 cert_fp{};
  uint8_t reason = 0;
  uint64_t time = 0;
  HybridSignature signature{};

  // Signature not verified: only identity-log verification trusts a revocation.
  static IdentityResult<Revocation> decode(ByteView bytes);

  CryptoResult<Bytes> encode_body() const;
  CryptoResult<Bytes> encode() const;

  friend bool operator==(const Revocation&, const Revocation&) = default;
};

// Names the certificate by its fingerprint; account and device are taken from it.
IdentityResult<Revocation> issue_revocation(const HybridSigningKey& aik, const DeviceCert& cert,
                                            uint8_t reason, uint64_t time);

}  // namespace vova::client
