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

// The public key of key pair `keypair` in the tree that adrs names (layer and tree set).
// When digits is not null the same pass also writes the signature of those digits to
// sig (kWotsSignatureSize bytes): the chain values at the digit positions.
void wots_public_key(TweakableHash& hash, Address adrs, uint32_t keypair,
                     const uint32_t* digits, uint8_t* sig, uint8_t* public_key);

// The public key that a signature of `message` implies; public_key may alias message.
void wots_public_key_from_signature(TweakableHash& hash, Address adrs, uint32_t keypair,
                                    const uint8_t* sig, const uint8_t* message,
                                    uint8_t* public_key);

}  // namespace vova::pq::slh
