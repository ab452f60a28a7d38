/*
 * Builds and checks FORS signatures over kForsTrees trees of kForsLeaves leaves each, numbered as
 * one run of leaf indices in which tree i starts at i * kForsLeaves. The message is split into
 * kForsHeight-bit indices, one per tree. Signing generates each tree's leaves kWays at a time,
 * keeps the selected secret value and its authentication path, and reduces the tree to its root.
 * Verification hashes the revealed secret and climbs the path instead. Both then compress all the
 * roots into the FORS public key.
 */
#include "pq/slh_dsa_fors.h"

#include <cstring>

#include "pq/slh_dsa_base2b.h"
#include "pq/slh_dsa_merkle.h"

namespace vova::pq::slh {
namespace {

// The layer word stays zero, so every FORS address is in the bottom layer.
Address fors_address(uint64_t tree, uint32_t keypair, AddressType type) {
  Address adrs;
  adrs.set_tree(tree);
  adrs.set_type(type);
  adrs.set_keypair(keypair);
  return adrs;
}

void compress_roots(TweakableHash& hash, uint64_t tree, uint32_t keypair, const uint8_t* roots,
                    uint8_t* public_key) {
  // One hash over all kForsTrees roots, concatenated, gives the n-byte public key.
  hash.t(fors_address(tree, keypair, AddressType::ForsRoots), roots, kForsTrees, public_key);
}

}  // namespace

void fors_sign(TweakableHash& hash, uint64_t tree, uint32_t keypair, const uint8_t* message,
               uint8_t* sig, uint8_t* public_key) {
  uint32_t indices[kForsTrees];
  base_2b(message, kForsHeight, indices, kForsTrees);
  Address adrs = fors_address(tree, keypair, AddressType::ForsTree);
  Address secret_adrs = fors_address(tree, keypair, AddressType::ForsPrf);

  uint8_t roots[kForsTrees * kN];
  // One tree at a time; each secret leaf value is hashed in place into its leaf node.
  uint8_t nodes[kForsLeaves * kN];
  for (uint32_t i = 0; i < kForsTrees; ++i) {
    const uint32_t first_leaf = i * kForsLeaves;
    uint8_t* tree_sig = sig + i * kForsTreeSignatureSize;
    adrs.set_tree_height(0);
    // kForsLeaves must be a multiple of kWays, or the last group would write past the end of
    // nodes.
    for (uint32_t j = 0; j < kForsLeaves; j += kWays) {
      Ways<Address> way_secret_adrs, way_adrs;
      Ways<uint8_t*> leaves;
      for (unsigned w = 0; w < kWays; ++w) {
        way_secret_adrs[w] = secret_adrs;
        way_secret_adrs[w].set_tree_index(first_leaf + j + w);
        way_adrs[w] = adrs;
        way_adrs[w].set_tree_index(first_leaf + j + w);
        leaves[w] = nodes + (j + w) * kN;
      }
      hash.prf_x4(way_secret_adrs, leaves);
      // The selected leaf's secret value is the first part of this tree's signature.
      if (indices[i] >= j && indices[i] < j + kWays) {
        // This copy must come before f_x4, which overwrites the secret values in place with leaf
        // hashes.
        std::memcpy(tree_sig, nodes + indices[i] * kN, kN);
      }
      hash.f_x4(way_adrs, leaves);
    }
    // The authentication path goes right after the secret value in this tree's signature.
    merkle_reduce(hash, adrs, nodes, kForsHeight, first_leaf, indices[i], tree_sig + kN);
    std::memcpy(roots + i * kN, nodes, kN);
  }
  compress_roots(hash, tree, keypair, roots, public_key);
}

void fors_public_key_from_signature(TweakableHash& hash, uint64_t tree, uint32_t keypair,
                                    const uint8_t* sig, const uint8_t* message,
                                    uint8_t* public_key) {
  uint32_t indices[kForsTrees];
  base_2b(message, kForsHeight, indices, kForsTrees);
  Address adrs = fors_address(tree, keypair, AddressType::ForsTree);

  uint8_t roots[kForsTrees * kN];
  for (uint32_t i = 0; i < kForsTrees; ++i) {
    const uint32_t first_leaf = i * kForsLeaves;
    const uint8_t* tree_sig = sig + i * kForsTreeSignatureSize;
    uint8_t* node = roots + i * kN;
    adrs.set_tree_height(0);
    // Only the selected leaf is rebuilt: its revealed secret value is hashed into the leaf node,
    // then climbed to the root.
    adrs.set_tree_index(first_leaf + indices[i]);
    hash.f(adrs, tree_sig, node);
    merkle_climb(hash, adrs, node, kForsHeight, first_leaf, indices[i], tree_sig + kN);
  }
  compress_roots(hash, tree, keypair, roots, public_key);
}

}  // namespace vova::pq::slh
