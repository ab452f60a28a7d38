/*
 * Builds and climbs binary hash trees over the tweakable hash H. merkle_reduce reduces a level in
 * place: parent i overwrites slot i from children 2i and 2i+1, which lie at or after slot i, so no
 * child is lost before it is read. merkle_climb rebuilds the root from one leaf and its path.
 */
#include "pq/slh_dsa_merkle.h"

#include <cstring>

namespace vova::pq::slh {

void merkle_reduce(TweakableHash& hash, Address& adrs, uint8_t* nodes, unsigned height,
                   uint32_t first_leaf, uint32_t leaf, uint8_t* auth) {
  for (unsigned z = 1; z <= height; ++z) {
    if (auth != nullptr) {
      // The sibling is copied before level z is reduced, while the buffer still holds level z-1.
      // For leaf 5 the siblings are 4, then 3 and 0, at z = 1, 2 and 3.
      const uint32_t sibling = (leaf >> (z - 1)) ^ 1;
      std::memcpy(auth + (z - 1) * kN, nodes + sibling * kN, kN);
    }
    adrs.set_tree_height(z);
    // Parents at height z: 256 at z=1 for height 9, down to one root.
    const uint32_t count = 1u << (height - z);
    uint32_t i = 0;
    // Full groups of four go through h_x4. For height 4 that is two groups at z=1 and one at z=2,
    // then 2 and 1 single calls.
    for (; i + kWays <= count; i += kWays) {
      Ways<Address> way_adrs;
      Ways<const uint8_t*> left, right;
      Ways<uint8_t*> out;
      for (unsigned w = 0; w < kWays; ++w) {
        way_adrs[w] = adrs;
        // For FORS tree k, first_leaf is k*512, so at z=1 its nodes are numbered k*256+i.
        way_adrs[w].set_tree_index((first_leaf >> z) + i + w);
        left[w] = nodes + 2 * (i + w) * kN;
        right[w] = left[w] + kN;
        out[w] = nodes + (i + w) * kN;
      }
      hash.h_x4(way_adrs, left, right, out);
    }
    for (; i < count; ++i) {
      adrs.set_tree_index((first_leaf >> z) + i);
      hash.h(adrs, nodes + 2 * i * kN, nodes + (2 * i + 1) * kN, nodes + i * kN);
    }
  }
}

void merkle_climb(TweakableHash& hash, Address& adrs, uint8_t* node, unsigned height,
                  uint32_t first_leaf, uint32_t leaf, const uint8_t* auth) {
  const uint32_t index = first_leaf + leaf;
  for (unsigned z = 1; z <= height; ++z) {
    adrs.set_tree_height(z);
    adrs.set_tree_index(index >> z);
    const uint8_t* sibling = auth + (z - 1) * kN;
    // Bit z-1 of the global index says whether the current node is a left (0) or right (1) child.
    // For index 5 (101b) it is right, left, then right.
    if (((index >> (z - 1)) & 1) == 0) {
      hash.h(adrs, node, sibling, node);
    } else {
      hash.h(adrs, sibling, node, node);
    }
  }
}

}  // namespace vova::pq::slh
