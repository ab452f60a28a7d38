/*
 * Computes WOTS+ public keys and signatures for SLH-DSA. wots_public_keys_x4 derives four key
 * pairs' chain starts with PRF and runs every chain to position 15, capturing the signature value
 * at each digit when one key pair signs. It then compresses the 67 ends with T.
 * wots_public_key_from_signature continues each signature value from its digit to 15 and
 * compresses likewise. Both take their digits from wots_digits.
 */
#include "pq/slh_dsa_wots.h"

#include <cstring>

#include "pq/slh_dsa_base2b.h"

namespace vova::pq::slh {
namespace {

// Last position of a 16-value chain (positions 0 to 15).
constexpr unsigned kChainEnd = kWotsW - 1;

// Works on a copy, so the caller's address keeps its type and key pair.
Address keypair_address(Address adrs, AddressType type, uint32_t keypair) {
  adrs.set_type(type);
  adrs.set_keypair(keypair);
  return adrs;
}

// Compresses the chain ends into the public key.
void compress_chain_ends(TweakableHash& hash, const Address& adrs, uint32_t keypair,
                         const uint8_t* ends, uint8_t* public_key) {
  hash.t(keypair_address(adrs, AddressType::WotsPublicKey, keypair), ends, kWotsLen,
         public_key);
}

}  // namespace

// The checksum sums 15 - d over the 64 message digits, at most 64*15 = 960.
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

void wots_public_keys_x4(TweakableHash& hash, const Address& adrs, uint32_t first_keypair,
                         const WotsSigning* signing, uint8_t* public_keys) {
  Ways<Address> secret_adrs, chain_adrs;
  for (unsigned w = 0; w < kWays; ++w) {
    secret_adrs[w] = keypair_address(adrs, AddressType::WotsPrf, first_keypair + w);
    chain_adrs[w] = keypair_address(adrs, AddressType::WotsHash, first_keypair + w);
  }
  // Chain i of the four key pairs runs side by side. Each node starts as the secret
  // chain start and is hashed in place to the public chain end.
  uint8_t ends[kWays][kWotsLen * kN];
  for (unsigned i = 0; i < kWotsLen; ++i) {
    Ways<uint8_t*> nodes;
    for (unsigned w = 0; w < kWays; ++w) {
      nodes[w] = ends[w] + i * kN;
      secret_adrs[w].set_chain(i);
      chain_adrs[w].set_chain(i);
    }
    hash.prf_x4(secret_adrs, nodes);
    ChainCapture capture;
    if (signing != nullptr) {
      // Way = offset of the signing key pair in this group. after_steps is the digit, so digit 0
      // captures the secret start itself.
      capture = {signing->keypair - first_keypair, signing->digits[i], signing->sig + i * kN};
    }
    // All four chains are the same length here, so no way idles.
    hash.chain_x4(chain_adrs, nodes, {0, 0, 0, 0}, {kChainEnd, kChainEnd, kChainEnd, kChainEnd},
                  signing != nullptr ? &capture : nullptr);
  }
  for (unsigned w = 0; w < kWays; ++w) {
    compress_chain_ends(hash, adrs, first_keypair + w, ends[w], public_keys + w * kN);
  }
}

void wots_public_key_from_signature(TweakableHash& hash, const Address& adrs, uint32_t keypair,
                                    const uint8_t* sig, const uint8_t* message,
                                    uint8_t* public_key) {
  uint32_t digits[kWotsLen];
  wots_digits(message, digits);
  // Chains of equal remaining length go side by side, so that few ways idle.
  unsigned order[kWotsLen];
  unsigned ordered = 0;
  for (unsigned digit = 0; digit < kWotsW; ++digit) {
    for (unsigned i = 0; i < kWotsLen; ++i) {
      if (digits[i] == digit) order[ordered++] = i;
    }
  }

  uint8_t ends[kWotsLen * kN];
  // The chains run on a copy, so sig is never written and public_key may alias message.
  std::memcpy(ends, sig, sizeof(ends));
  // Idle ways take zero steps on this dummy node, whose content is never used.
  uint8_t idle_node[kN] = {};
  const Address chain_adrs = keypair_address(adrs, AddressType::WotsHash, keypair);
  for (unsigned group = 0; group < kWotsLen; group += kWays) {
    Ways<Address> way_adrs;
    Ways<uint8_t*> nodes;
    Ways<unsigned> start, steps;
    for (unsigned w = 0; w < kWays; ++w) {
      way_adrs[w] = chain_adrs;
      if (group + w < kWotsLen) {
        const unsigned i = order[group + w];
        way_adrs[w].set_chain(i);
        nodes[w] = ends + i * kN;
        // Hash addresses continue from the digit, at the same positions the signer used past that
        // point.
        start[w] = digits[i];
        steps[w] = kChainEnd - digits[i];
      } else {
        nodes[w] = idle_node;
        start[w] = 0;
        steps[w] = 0;
      }
    }
    hash.chain_x4(way_adrs, nodes, start, steps, nullptr);
  }
  compress_chain_ends(hash, adrs, keypair, ends, public_key);
}

}  // namespace vova::pq::slh
