// WOTS+ one-time signatures: 67 hash chains of length 16 per key pair, whose secret
// starts come from SK.seed. The key pairs are the leaves of the XMSS trees.
#pragma once

#include <cstdint>

#include "pq/slh_dsa_address.h"
#include "pq/slh_dsa_hash.h"
#include "pq/slh_dsa_params.h"

namespace vova::pq::slh {

// The digits a node is signed with: its 64 base-16 digits, then the 3 of their checksum.
void wots_digits(const uint8_t* message, uint32_t digits[kWotsLen]);

// A signature to write while computing a key pair's public key: the chain values at the
// digit positions, kWotsSignatureSize bytes.
struct WotsSigning {
  uint32_t keypair;
  const uint32_t* digits;
  uint8_t* sig;
};

// The public keys of the kWays key pairs first_keypair, first_keypair + 1, ... in the tree
// that adrs names (layer and tree set), kN bytes each. When `signing` names one of these
// key pairs, its signature is written in the same pass.
void wots_public_keys_x4(TweakableHash& hash, const Address& adrs, uint32_t first_keypair,
                         const WotsSigning* signing, uint8_t* public_keys);

// The public key that a signature of `message` implies; public_key may alias message.
void wots_public_key_from_signature(TweakableHash& hash, const Address& adrs, uint32_t keypair,
                                    const uint8_t* sig, const uint8_t* message,
                                    uint8_t* public_key);

}  // namespace vova::pq::slh
