/*
 * Builds a map from signing-key fingerprint to the key and its account and device, and wraps
 * either such a map or a single key as a lookup for verifiers.
 */
#include "vova/client/identity/signer_directory.h"

#include <set>

#include "vova/crypto/secure.h"

namespace vova::client {

SignerDirectory trusted_signers(std::span<const AccountState> states, bool all_devices,
                                int64_t now) {
  SignerDirectory directory;
  std::set<Digest48> clashed;
  for (const AccountState& state : states) {
    for (const auto& [device_id, cert] : state.devices) {
      // With all_devices set, revoked and out-of-date certificates are taken too.
      const bool taken = all_devices || (!state.revoked.contains(device_id) && cert.valid_at(now));
      if (!taken) continue;
      for (const SuiteKeySet* set : cert.key_sets()) {
        const Digest48 fp = set->verifying_key.fingerprint();
        if (clashed.contains(fp)) continue;
        auto held = directory.find(fp);
        // A fingerprint already held for another account or device is dropped and barred for the
        // rest of the run, so neither owner can be resolved by it; the same device seen again just
        // overwrites its entry.
        if (held != directory.end() && (held->second.account_id != state.account_id ||
                                        held->second.device_id != cert.device_id)) {
          directory.erase(held);
          clashed.insert(fp);
          continue;
        }
        directory.insert_or_assign(fp, TrustedSigner{set->verifying_key, state.account_id,
                                                     cert.device_id});
      }
    }
  }
  return directory;
}

SignerLookup directory_lookup(const SignerDirectory& directory) {
  // The lookup holds a reference, so the directory must outlive it.
  return [&directory](const Digest48& fp) -> std::optional<HybridVerifyingKey> {
    auto it = directory.find(fp);
    if (it == directory.end()) return std::nullopt;
    return it->second.verifying_key;
  };
}

SignerLookup resolve_single_signer(HybridVerifyingKey key) {
  return [key = std::move(key)](const Digest48& fp) -> std::optional<HybridVerifyingKey> {
    if (!ct_equal(key.fingerprint(), fp)) return std::nullopt;
    return key;
  };
}

}  // namespace vova::client
