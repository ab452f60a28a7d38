// The binary hash trees of SLH-DSA, shared by XMSS and FORS: building a root from all
// leaves (with the authentication path of one leaf) and climbing from one leaf to the
// root along such a path.
//
// Both take an address that already names the tree and the node type; they set its
// height and index words. A node at height z has index (first_leaf >> z) + i: FORS
// numbers the leaves of its 35 trees consecutively, XMSS starts every tree at 0.
#pragma once

#include <cstdint>

#include "pq/slh_dsa_address.h"
#include "pq/slh_dsa_hash.h"

namespace vova::pq::slh {

// Reduces the 2^height leaves at `nodes` (kN bytes each) in place; the root ends up in
// the first node. When auth is not null, the sibling of `leaf` at each height is copied
// there on the way, height nodes in all.
void merkle_reduce(TweakableHash& hash, Address& adrs, uint8_t* nodes, unsigned height,
                   uint32_t first_leaf, uint32_t leaf, uint8_t* auth);

// Replaces the node of `leaf` by the root that the authentication path implies.
void merkle_climb(TweakableHash& hash, Address& adrs, uint8_t* node, unsigned height,
                  uint32_t first_leaf, uint32_t leaf, const uint8_t* auth);

}  // namespace vova::pq::slh
