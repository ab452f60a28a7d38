// Fixed suite-1 keys of the fuzz targets and of the seed generator: the generator seals
// and signs the seeds with them, so the targets can open and verify what it wrote.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "vova/crypto/bytes.h"
#include "vova/crypto/kem.h"
#include "vova/crypto/sig.h"

namespace vova::fuzz {

inline Bytes fixed_bytes(size_t size, uint8_t first) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

inline const HybridKemSecretKey& recipient_key() {
  static const HybridKemSecretKey key =
      HybridKemSecretKey::from_bytes(kSuiteBase, fixed_bytes(hybrid_kem_secret_size(kSuiteBase), 1))
          .value();
  return key;
}

inline const HybridSigningKey& signer_key() {
  static const HybridSigningKey key =
      HybridSigningKey::from_bytes(kSuiteBase, fixed_bytes(hybrid_signing_seed_size(kSuiteBase), 101))
          .value();
  return key;
}

}  // namespace vova::fuzz
