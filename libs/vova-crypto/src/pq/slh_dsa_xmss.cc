/*
 * Builds XMSS trees of 16 WOTS+ leaves and chains 17 of them into the hypertree. build_tree
 * computes all leaf public keys four at a time, writing the WOTS+ signature in the same pass when
 * a message is given. merkle_reduce then produces the root and the authentication path.
 * Verification climbs from the WOTS+ public key implied by the signature instead.
 */
#include "pq/slh_dsa_xmss.h"

#include <cstring>

#include "pq/slh_dsa_merkle.h"
#include "pq/slh_dsa_wots.h"

namespace vova::pq::slh {
namespace {

Address tree_address(uint32_t layer, uint64_t tree) {
  Address adrs;
  adrs.set_layer(layer);
  adrs.set_tree(tree);
  return adrs;
}

// Builds the tree from all its leaves. With a message, the signing leaf's WOTS+ pass also
// yields the signature and the reduction yields the authentication path.
void build_tree(TweakableHash& hash, uint32_t layer, uint64_t tree, uint32_t leaf,
                const uint8_t* message, uint8_t* sig, uint8_t* root) {
  Address adrs = tree_address(layer, tree);
  uint32_t digits[kWotsLen];
  // digits is read only through `signing`, which is passed only when a message exists.
  if (message != nullptr) wots_digits(message, digits);
  const WotsSigning signing = {leaf, digits, sig};
  uint8_t nodes[kXmssLeaves * kN];
  // 16 leaves in four groups of four. Only the group containing `leaf` signs.
  for (uint32_t first = 0; first < kXmssLeaves; first += kWays) {
    const bool signs = message != nullptr && leaf >= first && leaf < first + kWays;
    wots_public_keys_x4(hash, adrs, first, signs ? &signing : nullptr, nodes + first * kN);
  }
  adrs.set_type(AddressType::Tree);
  // The authentication path follows the 67*32 = 2144-byte WOTS+ signature.
  merkle_reduce(hash, adrs, nodes, kXmssHeight, 0, leaf,
                message != nullptr ? sig + kWotsSignatureSize : nullptr);
  std::memcpy(root, nodes, kN);
}

void xmss_root_from_signature(TweakableHash& hash, uint32_t layer, uint64_t tree,
                              uint32_t leaf, const uint8_t* sig, const uint8_t* message,
                              uint8_t* root) {
  Address adrs = tree_address(layer, tree);
  wots_public_key_from_signature(hash, adrs, leaf, sig, message, root);
  adrs.set_type(AddressType::Tree);
  merkle_climb(hash, adrs, root, kXmssHeight, 0, leaf, sig + kWotsSignatureSize);
}

}  // namespace

void xmss_root(TweakableHash& hash, uint32_t layer, uint64_t tree, uint8_t* root) {
  // Leaf 0 is only a placeholder: without a message, no leaf signs and no path is kept.
  build_tree(hash, layer, tree, 0, nullptr, nullptr, root);
}

void xmss_sign(TweakableHash& hash, uint32_t layer, uint64_t tree, uint32_t leaf,
               const uint8_t* message, uint8_t* sig, uint8_t* root) {
  build_tree(hash, layer, tree, leaf, message, sig, root);
}

void hypertree_sign(TweakableHash& hash, const uint8_t* message, uint64_t tree, uint32_t leaf,
                    uint8_t* sig) {
  uint8_t signed_node[kN];
  std::memcpy(signed_node, message, kN);
  // Each layer signs the previous layer's root. The next leaf is the low 4 bits of `tree`, and the
  // next tree is the rest: tree 0x1234 gives leaf 4 in tree 0x123.
  for (uint32_t layer = 0; layer < kLayers; ++layer) {
    uint8_t root[kN];
    xmss_sign(hash, layer, tree, leaf, signed_node, sig + layer * kXmssSignatureSize, root);
    std::memcpy(signed_node, root, kN);
    leaf = static_cast<uint32_t>(tree % kXmssLeaves);
    tree >>= kXmssHeight;
  }
}

void hypertree_root_from_signature(TweakableHash& hash, const uint8_t* message,
                                   const uint8_t* sig, uint64_t tree, uint32_t leaf,
                                   uint8_t* root) {
  std::memcpy(root, message, kN);
  for (uint32_t layer = 0; layer < kLayers; ++layer) {
    // root serves as both message and output. WOTS+ allows this aliasing, and the climb works in
    // place.
    xmss_root_from_signature(hash, layer, tree, leaf, sig + layer * kXmssSignatureSize, root,
                             root);
    leaf = static_cast<uint32_t>(tree % kXmssLeaves);
    tree >>= kXmssHeight;
  }
}

}  // namespace vova::pq::slh
