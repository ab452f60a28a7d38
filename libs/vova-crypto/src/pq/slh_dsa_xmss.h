// XMSS trees of 16 WOTS+ leaves and the hypertree of 17 layers stacked from them: each
// tree's root is signed by a leaf of its parent, the top root is PK.root.
#pragma once

#include <cstdint>

#include "pq/slh_dsa_hash.h"
#include "pq/slh_dsa_params.h"

namespace vova::pq::slh {

// The root of XMSS tree `tree` of layer `layer`.
void xmss_root(TweakableHash& hash, uint32_t layer, uint64_t tree, uint8_t* root);

// Signs `message` with leaf `leaf` of that tree (WOTS+ signature, then authentication
// path: kXmssSignatureSize bytes) and writes the tree's root, all in one pass.
void xmss_sign(TweakableHash& hash, uint32_t layer, uint64_t tree, uint32_t leaf,
               const uint8_t* message, uint8_t* sig, uint8_t* root);

// Signs `message` (the FORS public key) with the hypertree, starting at leaf `leaf` of
// tree `tree` of the bottom layer: kLayers XMSS signatures.
void hypertree_sign(TweakableHash& hash, const uint8_t* message, uint64_t tree, uint32_t leaf,
                    uint8_t* sig);

// The top root that a hypertree signature of `message` implies.
void hypertree_root_from_signature(TweakableHash& hash, const uint8_t* message,
                                   const uint8_t* sig, uint64_t tree, uint32_t leaf,
                                   uint8_t* root);

}  // namespace vova::pq::slh
