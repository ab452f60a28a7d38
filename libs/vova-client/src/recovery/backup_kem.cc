/*
 * Derives the recovery backup KEM key pair from the recovery secret alone: each 32-byte seed comes
 * from the secret under a fixed label, and the seeds, joined in label order, are read as a key of
 * the given suite.
 */
#include <array>

#include "vova/client/recovery/recovery.h"

namespace vova::client {

ClientResult<HybridKemSecretKey> backup_kem_keypair(const RecoverySecret& secret, SuiteId suite) {
  static constexpr std::array<std::string_view, 5> kLabels = {
      "vova/v1/recovery/backup-kem/x", "vova/v1/recovery/backup-kem/mlkem-d",
      "vova/v1/recovery/backup-kem/mlkem-z", "vova/v1/recovery/backup-kem/frodo",
      "vova/v1/recovery/backup-kem/hqc"};
  // Suite 3 also carries the FrodoKEM and HQC seeds.
  const size_t parts = suite == kSuiteUltra ? 5 : 3;
  SecretBytes seeds;
  seeds.reserve(parts * 32);
  for (size_t i = 0; i < parts; ++i) {
    // No random input is used, so the same secret and suite give the same pair; other suites reuse
    // the first three seeds of the Ultra key.
    auto part = derive_key(secret.span(), kLabels[i], {});
    if (!part) return std::unexpected(part.error());
    seeds.insert(seeds.end(), part->data(), part->data() + part->size());
  }
  auto key = HybridKemSecretKey::from_bytes(suite, seeds);
  if (!key) return std::unexpected(key.error());
  return std::move(*key);
}

}  // namespace vova::client
