// Keys for identity tests, made once per suite and process: key generation at suite 3
// costs tens of milliseconds, and no test here depends on which keys it gets.
#pragma once

#include <map>

#include "vova/client/identity/device_cert.h"
#include "vova/client/identity/suite_key_set.h"

namespace vova::client::testing {

inline const HybridSigningKey& signing_key(SuiteId suite, int which = 0) {
  static std::map<std::pair<SuiteId, int>, HybridSigningKey> keys;
  auto it = keys.find({suite, which});
  if (it == keys.end()) it = keys.emplace(std::pair{suite, which}, *HybridSigningKey::generate(suite)).first;
  return it->second;
}

// The account identity key of the identity tests.
inline const HybridSigningKey& aik() { return signing_key(1); }

inline const SuiteKeySet& key_set(SuiteId suite, int which = 0) {
  static std::map<std::pair<SuiteId, int>, SuiteKeySet> sets;
  auto it = sets.find({suite, which});
  if (it == sets.end()) {
    SuiteKeySet set{signing_key(suite, 100 + which).verifying_key(),
                    HybridKemSecretKey::generate(suite)->public_key()};
    it = sets.emplace(std::pair{suite, which}, std::move(set)).first;
  }
  return it->second;
}

// An unsigned certificate of kind desktop, valid over [0, 2^40), with the given primary set.
inline DeviceCert draft_cert(std::string account_id, std::string device_id, uint64_t serial = 1,
                             const SuiteKeySet& primary = key_set(1)) {
  return DeviceCert{.account_id = std::move(account_id),
                    .device_id = std::move(device_id),
                    .name = "laptop",
                    .kind = 1,
                    .serial = serial,
                    .not_before = 0,
                    .not_after = int64_t{1} << 40,
                    .primary = primary};
}

}  // namespace vova::client::testing
