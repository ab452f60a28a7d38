// Component sizes of the hybrid KEM per suite.
#pragma once

#include <cstddef>

#include "pq/frodo_kem.h"
#include "pq/hqc.h"
#include "pq/ml_kem.h"
#include "vova/crypto/suite.h"

namespace vova::detail {

// Byte sizes of each component for one suite. A zero size means the component is absent, so it
// drops out of the two sums below.
struct KemLayout {
  pq::MlKemLevel ml_kem_level;
  size_t ml_kem_public_key;
  size_t ml_kem_ciphertext;
  size_t frodo_public_key;  // 0 below suite 3
  size_t frodo_ciphertext;
  size_t hqc_public_key;
  size_t hqc_ciphertext;

  // A fixed 32 bytes come first, then each component's key. For any suite other than kSuiteUltra
  // the FrodoKEM and HQC terms are 0, so only the ML-KEM key is added.
  size_t public_key_size() const {
    return 32 + ml_kem_public_key + frodo_public_key + hqc_public_key;
  }
  size_t ciphertext_size() const {
    return 32 + ml_kem_ciphertext + frodo_ciphertext + hqc_ciphertext;
  }
};

// Only for suites 1 to 3; callers check the suite first.
inline KemLayout kem_layout(SuiteId suite) {
  // The base suite uses ML-KEM-768 alone. Every other valid suite starts from ML-KEM-1024 with no
  // further components.
  if (suite == kSuiteBase) {
    return {pq::MlKemLevel::k768, pq::ml_kem_encapsulation_key_size(pq::MlKemLevel::k768),
            pq::ml_kem_ciphertext_size(pq::MlKemLevel::k768), 0, 0, 0, 0};
  }
  KemLayout layout{pq::MlKemLevel::k1024,
                   pq::ml_kem_encapsulation_key_size(pq::MlKemLevel::k1024),
                   pq::ml_kem_ciphertext_size(pq::MlKemLevel::k1024), 0, 0, 0, 0};
  if (suite == kSuiteUltra) {
    layout.frodo_public_key = pq::kFrodoPublicKeySize;
    layout.frodo_ciphertext = pq::kFrodoCiphertextSize;
    layout.hqc_public_key = pq::kHqcPublicKeySize;
    layout.hqc_ciphertext = pq::kHqcCiphertextSize;
  }
  return layout;
}

// The range is inclusive, so kSuiteBase and kSuiteUltra both pass.
inline bool valid_kem_suite(SuiteId suite) { return suite >= kSuiteBase && suite <= kSuiteUltra; }

}  // namespace vova::detail
