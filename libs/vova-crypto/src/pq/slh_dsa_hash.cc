/*
 * Implements the SLH-DSA tweakable hashes by writing PK.seed, the address lanes and the input
 * lanes straight into a Keccak state, padding them as a single SHAKE256 block and permuting once;
 * the first kNodeLanes lanes of the result are the output. Single-way calls share the scratch
 * members input_ and state_, and four-way calls share input_x4_ and state_x4_, so one object
 * serves one call at a time. Only T_l, whose input can span many blocks, goes through a real
 * sponge: a copy of seeded_, which already has PK.seed absorbed.
 */
#include "pq/slh_dsa_hash.h"

#include <algorithm>

#include "little_endian.h"
#include "vova/crypto/secure.h"

namespace vova::pq::slh {
namespace {

// A node is kN bytes held as 64-bit little-endian lanes: 32 bytes make 4 lanes.
constexpr size_t kNodeLanes = kN / 8;
constexpr size_t kAddressLanes = Address::kSize / 8;
// SHAKE256 has a 136-byte rate, 17 lanes, so the final padding bit lands in lane 16.
constexpr size_t kShake256RateLanes = Shake256::kRate / 8;
// The SHAKE domain bits and the first padding bit, in the byte right after the input.
constexpr uint64_t kShakeDomain = 0x1f;
// Top bit of the last rate lane: the last padding bit of the block.
constexpr uint64_t kFinalBit = 0x8000000000000000ULL;

inline void load_node(uint64_t* lanes, const uint8_t* node) {
  for (size_t i = 0; i < kNodeLanes; ++i) lanes[i] = load_le64(node + 8 * i);
}

inline void store_node(uint8_t* node, const uint64_t* lanes) {
  for (size_t i = 0; i < kNodeLanes; ++i) store_le64(node + 8 * i, lanes[i]);
}

// Output lanes of one way of the four-way state.
inline void store_node_x4(uint8_t* node, const KeccakLanesX4 state, unsigned way) {
  for (size_t i = 0; i < kNodeLanes; ++i) store_le64(node + 8 * i, state[i][way]);
}

}  // namespace

TweakableHash::TweakableHash(ByteView pk_seed, ByteView sk_seed)
    : pk_seed_{}, sk_seed_{}, input_{}, state_{}, input_x4_{}, state_x4_{} {
  load_node(pk_seed_, pk_seed.data());
  if (!sk_seed.empty()) load_node(sk_seed_, sk_seed.data());
  seeded_.absorb(pk_seed.first(kN));
}

TweakableHash::~TweakableHash() {
  secure_wipe(sk_seed_, sizeof(sk_seed_));
  secure_wipe(input_, sizeof(input_));
  secure_wipe(state_, sizeof(state_));
  secure_wipe(input_x4_, sizeof(input_x4_));
  secure_wipe(state_x4_, sizeof(state_x4_));
}

// Seed, address, input and the domain lane must all fit in the rate lanes, or the block would not
// be a single padded SHAKE block.
void TweakableHash::one_block(const Address& adrs, const uint64_t* input, size_t input_lanes) {
  uint64_t* s = state_;
  for (size_t i = 0; i < kNodeLanes; ++i) s[i] = pk_seed_[i];
  for (size_t i = 0; i < kAddressLanes; ++i) s[kNodeLanes + i] = load_le64(adrs.data() + 8 * i);
  size_t lane = kNodeLanes + kAddressLanes;
  for (size_t i = 0; i < input_lanes; ++i) s[lane++] = input[i];
  // SHAKE padding: domain bits right after the input, the final bit at the end of the rate.
  s[lane++] = kShakeDomain;
  while (lane < 25) s[lane++] = 0;
  // XOR rather than assignment keeps the domain bits if they share this lane. Lanes beyond the
  // rate stay zero, as a fresh sponge's capacity must.
  s[kShake256RateLanes - 1] ^= kFinalBit;
  keccak_f1600(s);
}

// The four-way state is transposed, state_x4_[lane][way], so each way fills its own column with
// the same layout as one_block.
void TweakableHash::one_block_x4(const Ways<Address>& adrs, size_t input_lanes) {
  auto& s = state_x4_;
  for (unsigned w = 0; w < kWays; ++w) {
    for (size_t i = 0; i < kNodeLanes; ++i) s[i][w] = pk_seed_[i];
    for (size_t i = 0; i < kAddressLanes; ++i) {
      s[kNodeLanes + i][w] = load_le64(adrs[w].data() + 8 * i);
    }
    size_t lane = kNodeLanes + kAddressLanes;
    for (size_t i = 0; i < input_lanes; ++i) s[lane++][w] = input_x4_[w][i];
    s[lane++][w] = kShakeDomain;
    while (lane < 25) s[lane++][w] = 0;
    s[kShake256RateLanes - 1][w] ^= kFinalBit;
  }
  keccak_f1600_x4(s);
}

// The input is copied into input_ before out is written, which is why in and out may alias.
void TweakableHash::f(const Address& adrs, const uint8_t* in, uint8_t* out) {
  load_node(input_, in);
  one_block(adrs, input_, kNodeLanes);
  store_node(out, state_);
}

void TweakableHash::h(const Address& adrs, const uint8_t* left, const uint8_t* right,
                      uint8_t* out) {
  // Both children are loaded before the permutation, so out may overwrite left or right.
  // merkle_reduce and merkle_climb rely on this.
  load_node(input_, left);
  load_node(input_ + kNodeLanes, right);
  one_block(adrs, input_, 2 * kNodeLanes);
  store_node(out, state_);
}

// Each call starts from a copy of seeded_, so state never leaks between calls. For WOTS+ the input
// is 67 nodes, 2144 bytes, several blocks.
void TweakableHash::t(const Address& adrs, const uint8_t* nodes, size_t count, uint8_t* out) {
  Shake256 sponge = seeded_;
  sponge.absorb(ByteView(adrs.data(), Address::kSize));
  sponge.absorb(ByteView(nodes, count * kN));
  sponge.squeeze(MutableByteView(out, kN));
}

void TweakableHash::f_x4(const Ways<Address>& adrs, const Ways<uint8_t*>& nodes) {
  for (unsigned w = 0; w < kWays; ++w) load_node(input_x4_[w], nodes[w]);
  one_block_x4(adrs, kNodeLanes);
  for (unsigned w = 0; w < kWays; ++w) store_node_x4(nodes[w], state_x4_, w);
}

void TweakableHash::h_x4(const Ways<Address>& adrs, const Ways<const uint8_t*>& left,
                         const Ways<const uint8_t*>& right, const Ways<uint8_t*>& out) {
  for (unsigned w = 0; w < kWays; ++w) {
    load_node(input_x4_[w], left[w]);
    load_node(input_x4_[w] + kNodeLanes, right[w]);
  }
  one_block_x4(adrs, 2 * kNodeLanes);
  for (unsigned w = 0; w < kWays; ++w) store_node_x4(out[w], state_x4_, w);
}

// Every way gets the same SK.seed input; only the addresses differ, so the four outputs differ.
void TweakableHash::prf_x4(const Ways<Address>& adrs, const Ways<uint8_t*>& out) {
  for (unsigned w = 0; w < kWays; ++w) {
    std::copy(sk_seed_, sk_seed_ + kNodeLanes, input_x4_[w]);
  }
  one_block_x4(adrs, kNodeLanes);
  for (unsigned w = 0; w < kWays; ++w) store_node_x4(out[w], state_x4_, w);
}

// input_x4_[w] holds the current node of way w. Each round permutes all four ways, and a way keeps
// the result only while j < steps[w].
void TweakableHash::chain_x4(Ways<Address>& adrs, const Ways<uint8_t*>& nodes,
                             const Ways<unsigned>& start, const Ways<unsigned>& steps,
                             const ChainCapture* capture) {
  for (unsigned w = 0; w < kWays; ++w) load_node(input_x4_[w], nodes[w]);
  // Rounds run to the longest chain, so shorter ways cost permutations they then discard.
  const unsigned longest = *std::max_element(steps.begin(), steps.end());
  for (unsigned j = 0;; ++j) {
    // Checked before the break, so after_steps equal to the longest count still captures the
    // finished node. after_steps 0 captures the start value, and after_steps 3 the node after
    // three F steps.
    if (capture != nullptr && capture->after_steps == j) {
      store_node(capture->out, input_x4_[capture->way]);
    }
    if (j == longest) break;
    // This writes into the caller's addresses, so they are left holding the last hash address
    // used.
    for (unsigned w = 0; w < kWays; ++w) adrs[w].set_hash(start[w] + j);
    one_block_x4(adrs, kNodeLanes);
    for (unsigned w = 0; w < kWays; ++w) {
      if (j >= steps[w]) continue;
      for (size_t i = 0; i < kNodeLanes; ++i) input_x4_[w][i] = state_x4_[i][w];
    }
  }
  // Idle and finished ways write back the node they stopped at.
  for (unsigned w = 0; w < kWays; ++w) store_node(nodes[w], input_x4_[w]);
}

}  // namespace vova::pq::slh
