// What a hybrid KEM secret key derives from its seeds: its public key and the expanded
// component secret keys that decapsulation needs. Derived once per key (its copies
// included) and kept until the last copy is dropped; the secret parts live in wiping
// memory.
#pragma once

#include <mutex>
#include <optional>

#include "vova/crypto/kem.h"
#include "vova/crypto/secure.h"

namespace vova::detail {

struct KemKeyExpansion {
  HybridKemPublicKey public_key;
  SecretBytes ml_kem_dk;  // expanded ML-KEM decapsulation key
  SecretBytes frodo_sk;   // empty below suite 3
  SecretBytes hqc_sk;     // empty below suite 3
};

struct KemKeyExpansionSlot {
  // The expansion of `key`, derived on the first call; safe to call from several threads.
  static const KemKeyExpansion& of(const HybridKemSecretKey& key);

  std::once_flag once;
  std::optional<KemKeyExpansion> value;

 private:
  static KemKeyExpansion expand(const HybridKemSecretKey& key);
};

}  // namespace vova::detail
