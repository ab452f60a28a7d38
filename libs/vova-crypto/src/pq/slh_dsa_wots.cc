#include "pq/slh_dsa_wots.h"

#include <cstring>

#include "pq/slh_dsa_base2b.h"

namespace vova::pq::slh {
namespace {

constexpr unsigned kChainEnd = kWotsW - 1;

// Compresses the chain ends into the public key.
void compress_chain_ends(TweakableHash& hash, Address adrs, uint32_t keypair,
                         const uint8_t* ends, uint8_t* public_key) {
  adrs.set_type(AddressType::WotsPublicKey);
  adrs.set_keypair(keypair);
  hash.t(adrs, ends, kWotsLen, public_key);
}

}  // namespace

void wots_digits(const uint8_t* message, uint32_t digits[kWotsLen]) {
  base_2b(message, 4, digits, kWotsLen1);
  uint32_t checksum = 0;
  for (unsigned i = 0; i < kWotsLen1; ++i) checksum += kChainEnd - digits[i];
  // The 12 checksum bits are read as the top of two bytes.
  checksum <<= 4;
  const uint8_t checksum_bytes[2] = {static_cast<uint8_t>(checksum >> 8),
                                     static_cast<uint8_t>(checksum)};
  base_2b(checksum_bytes, 4, digits + kWotsLen1, kWotsLen2);
}

void wots_public_key(TweakableHash& hash, Address adrs, uint32_t keypair,
                     const uint32_t* digits, uint8_t* sig, uint8_t* public_key) {
  Address secret_adrs = adrs;
  secret_adrs.set_type(AddressType::WotsPrf);
  secret_adrs.set_keypair(keypair);
  Address chain_adrs = adrs;
  chain_adrs.set_type(AddressType::WotsHash);
  chain_adrs.set_keypair(keypair);

  // Each node starts as the secret chain start and is hashed in place to the public end.
  uint8_t ends[kWotsLen * kN];
  for (unsigned i = 0; i < kWotsLen; ++i) {
    uint8_t* node = ends + i * kN;
    secret_adrs.set_chain(i);
    hash.prf(secret_adrs, node);
    chain_adrs.set_chain(i);
    if (digits != nullptr) {
      hash.chain(chain_adrs, node, 0, digits[i]);
      std::memcpy(sig + i * kN, node, kN);
      hash.chain(chain_adrs, node, digits[i], kChainEnd - digits[i]);
    } else {
      hash.chain(chain_adrs, node, 0, kChainEnd);
    }
  }
  compress_chain_ends(hash, adrs, keypair, ends, public_key);
}

void wots_public_key_from_signature(TweakableHash& hash, Address adrs, uint32_t keypair,
                                    const uint8_t* sig, const uint8_t* message,
                                    uint8_t* public_key) {
  uint32_t digits[kWotsLen];
  wots_digits(message, digits);
  Address chain_adrs = adrs;
  chain_adrs.set_type(AddressType::WotsHash);
  chain_adrs.set_keypair(keypair);

  uint8_t ends[kWotsLen * kN];
  std::memcpy(ends, sig, sizeof(ends));
  for (unsigned i = 0; i < kWotsLen; ++i) {
    chain_adrs.set_chain(i);
    hash.chain(chain_adrs, ends + i * kN, digits[i], kChainEnd - digits[i]);
  }
  compress_chain_ends(hash, adrs, keypair, ends, public_key);
}

}  // namespace vova::pq::slh
