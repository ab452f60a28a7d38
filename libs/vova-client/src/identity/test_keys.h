// Keys for identity tests, made once per suite and process: key generation at suite 3
// costs tens of milliseconds, and no test here depends on which keys it gets.
#pragma once

#include <map>

#include "vova/client/suite_key_set.h"

namespace vova::client::testing {

inline const HybridSigningKey& signing_key(SuiteId suite, int which = 0) {
  static std::map<std::pair<SuiteId, int>, HybridSigningKey> keys;
  auto it = keys.find({suite, which});
  if (it == keys.end()) it = keys.emplace(std::pair{suite, which}, *HybridSigningKey::generate(suite)).first;
  return it->second;
}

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

}  // namespace vova::client::testing
