#include "kem/kem_key_expansion.h"

#include <algorithm>

#include "kem/kem_layout.h"
#include "kem/x25519.h"

namespace vova::detail {

// One ML-KEM key generation gives both halves, and at suite 3 the FrodoKEM and HQC key
// generations that make the public key also give the secret keys decapsulation uses.
KemKeyExpansion KemKeyExpansionSlot::expand(const HybridKemSecretKey& key) {
  const auto layout = kem_layout(key.suite());
  Bytes bytes(layout.public_key_size());
  MutableByteView out(bytes);
  x25519::public_key(key.x25519_scalar(), out.first<32>());
  SecretBytes ml_kem_dk(pq::ml_kem_decapsulation_key_size(layout.ml_kem_level));
  // Cannot fail: the seeds and the outputs have their fixed sizes.
  (void)pq::ml_kem_keygen(layout.ml_kem_level, key.ml_kem_d(), key.ml_kem_z(),
                          out.subspan(32, layout.ml_kem_public_key), ml_kem_dk);
  SecretBytes frodo_sk;
  SecretBytes hqc_sk;
  if (key.suite() == kSuiteUltra) {
    FrodoKeyPair frodo = frodo_keypair_from_seed(key.frodo_seed());
    std::copy(frodo.public_key.begin(), frodo.public_key.end(),
              out.begin() + 32 + layout.ml_kem_public_key);
    frodo_sk = std::move(frodo.secret_key);
    hqc_sk.resize(pq::kHqcSecretKeySize);
    (void)pq::hqc_keygen(key.hqc_seed(),
                         out.subspan(32 + layout.ml_kem_public_key + layout.frodo_public_key),
                         hqc_sk);
  }
  return KemKeyExpansion{HybridKemPublicKey(key.suite(), std::move(bytes)), std::move(ml_kem_dk),
                         std::move(frodo_sk), std::move(hqc_sk)};
}

const KemKeyExpansion& KemKeyExpansionSlot::of(const HybridKemSecretKey& key) {
  KemKeyExpansionSlot& slot = *key.expansion_;
  std::call_once(slot.once, [&] { slot.value.emplace(expand(key)); });
  return *slot.value;
}

}  // namespace vova::detail
