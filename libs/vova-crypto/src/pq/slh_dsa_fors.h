// FORS few-time signatures: 35 trees of 512 secret leaves; the message picks one leaf per
// tree, whose secret value and authentication path make the signature.
#pragma once

#include <cstdint>

#include "pq/slh_dsa_hash.h"
#include "pq/slh_dsa_params.h"

namespace vova::pq::slh {

// Signs the kForsMessageSize-byte message with the FORS key pair at leaf `keypair` of
// bottom-layer tree `tree` (kForsTrees * kForsTreeSignatureSize bytes) and writes the
// FORS public key, which the hypertree signs next.
void fors_sign(TweakableHash& hash, uint64_t tree, uint32_t keypair, const uint8_t* message,
               uint8_t* sig, uint8_t* public_key);

// The FORS public key that a signature of `message` implies.
void fors_public_key_from_signature(TweakableHash& hash, uint64_t tree, uint32_t keypair,
                                    const uint8_t* sig, const uint8_t* message,
                                    uint8_t* public_key);

}  // namespace vova::pq::slh
