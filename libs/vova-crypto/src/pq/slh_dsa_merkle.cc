#include "pq/slh_dsa_merkle.h"

#include <cstring>

namespace vova::pq::slh {

void merkle_reduce(TweakableHash& hash, Address& adrs, uint8_t* nodes, unsigned height,
                   uint32_t first_leaf, uint32_t leaf, uint8_t* auth) {
  for (unsigned z = 1; z <= height; ++z) {
    if (auth != nullptr) {
      const uint32_t sibling = (leaf >> (z - 1)) ^ 1;
      std::memcpy(auth + (z - 1) * kN, nodes + sibling * kN, kN);
    }
    adrs.set_tree_height(z);
    const uint32_t count = 1u << (height - z);
    for (uint32_t i = 0; i < count; ++i) {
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
    if (((index >> (z - 1)) & 1) == 0) {
      hash.h(adrs, node, sibling, node);
    } else {
      hash.h(adrs, sibling, node, node);
    }
  }
}

}  // namespace vova::pq::slh
