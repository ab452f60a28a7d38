// The tweakable hash functions of SLH-DSA-SHAKE: F, H, T_l and PRF, each SHAKE256 over
// PK.seed || ADRS || input with a 32-byte output. Signing makes hundreds of thousands of
// these calls, nearly all of them a single Keccak block, so F, H and PRF lay out that
// block directly in lanes and permute once; no allocation, no sponge bookkeeping.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pq/slh_dsa_address.h"
#include "pq/slh_dsa_params.h"
#include "vova/crypto/bytes.h"
#include "vova/crypto/keccak.h"

namespace vova::pq::slh {

class TweakableHash {
 public:
  // sk_seed is empty for verification, which never calls prf(). Both seeds must be kN
  // bytes otherwise; the caller checks.
  TweakableHash(ByteView pk_seed, ByteView sk_seed);
  TweakableHash(const TweakableHash&) = delete;
  TweakableHash& operator=(const TweakableHash&) = delete;
  // Wipes SK.seed and the scratch state, which last held secret chain values.
  ~TweakableHash();

  // F: one node in, one node out. in and out may be the same buffer.
  void f(const Address& adrs, const uint8_t* in, uint8_t* out);
  // H: two nodes in (left, right), one out. out may alias either input.
  void h(const Address& adrs, const uint8_t* left, const uint8_t* right, uint8_t* out);
  // T_l over `count` consecutive nodes.
  void t(const Address& adrs, const uint8_t* nodes, size_t count, uint8_t* out);
  // PRF: the secret value that SK.seed gives at this address.
  void prf(const Address& adrs, uint8_t* out);
  // Applies F `steps` times to the node in place, with hash addresses start, start+1, ...
  void chain(Address& adrs, uint8_t* node, unsigned start, unsigned steps);

 private:
  // Permutes PK.seed || ADRS || the given input lanes as one padded block and leaves the
  // first four output lanes in state_[0..3].
  void one_block(const Address& adrs, const uint64_t* input, size_t input_lanes);

  uint64_t pk_seed_[kN / 8];
  uint64_t sk_seed_[kN / 8];
  uint64_t input_[2 * kN / 8];
  uint64_t state_[25];
  Shake256 seeded_;  // PK.seed absorbed, copied for each T_l
};

}  // namespace vova::pq::slh
