// DeviceCert: the account identity key's statement that a device, with these public keys,
// belongs to the account.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vova/client/identity/identity_error.h"
#include "vova/client/identity/suite_key_set.h"
#include "vova/crypto/hash.h"
#include "vova/crypto/sig.h"

namespace vova::client {

inline constexpr std::string_view kDeviceCertContext = "vova-device-cert-v1";
// Longest account id, device id or name a certificate is issued for.
inline constexpr size_t kMaxCertField = 128;
// Validity this client gives every certificate it issues, around the time of issue.
inline constexpr int64_t kCertBackdate = 300;
inline constexpr int64_t kCertLifetime = 31'536'000;

// Device kinds 1..5: "desktop", "mobile", "tablet", "web", "cli".
std::optional<uint8_t> device_kind_from_name(std::string_view name);  // exact bytes only
std::string_view device_kind_name(uint8_t kind);                      // "" outside 1..5

struct DeviceCert {
  SuiteId suite = 0;  // suite of the issuing identity key
  std::string account_id{};
  std::string device_id{};
  std::string name{};
  uint8_t kind = 0;
  uint64_t serial = 0;
  int64_t not_before = 0;  // written as u64, compared signed
  int64_t not_after = 0;
  uint32_t manager = 0;
  SuiteKeySet primary;
  std::vector<SuiteKeySet> extra_keys{};
  HybridSignature signature{};

  // Signs `draft` with the identity key: the suite becomes the key's, the signature is
  // replaced. The caller sets every other field.
  static IdentityResult<DeviceCert> issue(const HybridSigningKey& aik, DeviceCert draft);
  // Signature not verified: only identity-log verification trusts a certificate.
  static IdentityResult<DeviceCert> decode(ByteView bytes);

  // Version 1 exactly when the primary keys and the issuing key share a suite and there are
  // no further sets; version 2 otherwise. The decoder holds to the same rule, so a
  // certificate has one byte form.
  CryptoResult<Bytes> encode_body() const;
  CryptoResult<Bytes> encode() const;
  // labelled_hash "vova/v1/fp/cert" over the signed bytes.
  CryptoResult<Digest48> fingerprint() const;

  // The primary set, then the further sets in stored order.
  std::vector<const SuiteKeySet*> key_sets() const;
  const SuiteKeySet* keys_for_suite(SuiteId suite) const;
  // not_before <= now <= not_after.
  bool valid_at(int64_t now) const { return not_before <= now && now <= not_after; }

  friend bool operator==(const DeviceCert&, const DeviceCert&) = default;
};

// Key-set rules of a certificate: primary keys of one suite, at most four further sets,
// each of one suite and no suite twice (the primary's included).
IdentityResult<void> check_cert_key_sets(const DeviceCert& cert);

// A certificate valid from now - 300 s to now + 365 days, as this client issues them.
IdentityResult<DeviceCert> issue_device_cert(const HybridSigningKey& aik, DeviceCert draft,
                                             int64_t now);

}  // namespace vova::client
