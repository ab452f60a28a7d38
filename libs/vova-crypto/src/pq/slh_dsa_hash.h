// The tweakable hash functions of SLH-DSA-SHAKE: F, H, T_l and PRF, each SHAKE256 over
// PK.seed || ADRS || input with a 32-byte output. Signing makes hundreds of thousands of
// these calls, nearly all of them a single Keccak block, so F, H and PRF lay out that
// block directly in lanes and permute once; no allocation, no sponge bookkeeping. The
// trees offer independent calls in fours, which go through the four-way permutation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "keccak4x.h"
#include "pq/slh_dsa_address.h"
#include "pq/slh_dsa_params.h"
#include "vova/crypto/bytes.h"
#include "vova/crypto/keccak.h"

namespace vova::pq::slh {

inline constexpr unsigned kWays = 4;
template <typename T>
using Ways = std::array<T, kWays>;

// Asks chain_x4 for the node of one way after a given number of its steps.
struct ChainCapture {
  unsigned way;
  unsigned after_steps;
  uint8_t* out;
};

class TweakableHash {
 public:
  // sk_seed is empty for verification, which never calls prf_x4(). Both seeds must be kN
  // bytes otherwise; the caller checks.
  TweakableHash(ByteView pk_seed, ByteView sk_seed);
  TweakableHash(const TweakableHash&) = delete;
  TweakableHash& operator=(const TweakableHash&) = delete;
  // Wipes SK.seed and the scratch states, which last held secret values.
  ~TweakableHash();

  // F: one node in, one node out. in and out may be the same buffer.
  void f(const Address& adrs, const uint8_t* in, uint8_t* out);
  // H: two nodes in (left, right), one out. out may alias either input.
  void h(const Address& adrs, const uint8_t* left, const uint8_t* right, uint8_t* out);
  // T_l over `count` consecutive nodes.
  void t(const Address& adrs, const uint8_t* nodes, size_t count, uint8_t* out);

  // Four calls at once, one per way. Every input is read before any output is written,
  // so outputs may alias any inputs.
  void h_x4(const Ways<Address>& adrs, const Ways<const uint8_t*>& left,
            const Ways<const uint8_t*>& right, const Ways<uint8_t*>& out);
  // F applied to each node in place.
  void f_x4(const Ways<Address>& adrs, const Ways<uint8_t*>& nodes);
  // PRF: the secret values that SK.seed gives at these addresses.
  void prf_x4(const Ways<Address>& adrs, const Ways<uint8_t*>& out);
  // Four hash chains in place: way w applies F steps[w] times with hash addresses
  // start[w], start[w] + 1, ... Ways with fewer steps idle while the others finish.
  void chain_x4(Ways<Address>& adrs, const Ways<uint8_t*>& nodes, const Ways<unsigned>& start,
                const Ways<unsigned>& steps, const ChainCapture* capture);

 private:
  static constexpr size_t kNodeLanes = kN / 8;

  // Permutes PK.seed || ADRS || the given input lanes as one padded block; the result
  // is in state_[0..3].
  void one_block(const Address& adrs, const uint64_t* input, size_t input_lanes);
  // The same for input_x4_, way by way; the results are in state_x4_[0..3][w].
  void one_block_x4(const Ways<Address>& adrs, size_t input_lanes);

  uint64_t pk_seed_[kNodeLanes];
  uint64_t sk_seed_[kNodeLanes];
  uint64_t input_[2 * kNodeLanes];
  uint64_t state_[25];
  uint64_t input_x4_[kWays][2 * kNodeLanes];
  KeccakLanesX4 state_x4_;
  Shake256 seeded_;  // PK.seed absorbed, copied for each T_l
};

}  // namespace vova::pq::slh
