// The KEM secret keys this device has made from its seed texts while the account is
// unlocked. A key derives its public key and expanded component secret keys on first use
// (at suite 3 the FrodoKEM and HQC key generations, most of a decapsulation's cost); holding
// the key here keeps those for every later envelope until the account locks. It is derived
// data: a copy starts empty, comparisons ignore it, and it is wiped with the secrets.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "vova/crypto/kem.h"

namespace vova::client {

class KemKeyCache {
 public:
  KemKeyCache();
  KemKeyCache(const KemKeyCache&);
  KemKeyCache& operator=(const KemKeyCache&);
  KemKeyCache(KemKeyCache&&) noexcept;
  KemKeyCache& operator=(KemKeyCache&&) noexcept;
  ~KemKeyCache();

  // Safe to call from several threads; a moved-from cache finds and keeps nothing.
  std::optional<HybridKemSecretKey> find(SuiteId suite, std::string_view seed_text) const;
  void keep(SuiteId suite, std::string_view seed_text, const HybridKemSecretKey& key) const;
  void clear();

  friend bool operator==(const KemKeyCache&, const KemKeyCache&) { return true; }

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

}  // namespace vova::client
