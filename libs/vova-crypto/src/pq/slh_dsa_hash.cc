#include "pq/slh_dsa_hash.h"

#include <bit>
#include <cstring>

#include "vova/crypto/secure.h"

namespace vova::pq::slh {
namespace {

constexpr size_t kNodeLanes = kN / 8;
constexpr size_t kShake256RateLanes = Shake256::kRate / 8;

inline uint64_t load_le64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline void store_le64(uint8_t* p, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

inline void load_node(uint64_t* lanes, const uint8_t* node) {
  for (size_t i = 0; i < kNodeLanes; ++i) lanes[i] = load_le64(node + 8 * i);
}

inline void store_node(uint8_t* node, const uint64_t* lanes) {
  for (size_t i = 0; i < kNodeLanes; ++i) store_le64(node + 8 * i, lanes[i]);
}

}  // namespace

TweakableHash::TweakableHash(ByteView pk_seed, ByteView sk_seed)
    : pk_seed_{}, sk_seed_{}, input_{}, state_{} {
  load_node(pk_seed_, pk_seed.data());
  if (!sk_seed.empty()) load_node(sk_seed_, sk_seed.data());
  seeded_.absorb(pk_seed.first(kN));
}

TweakableHash::~TweakableHash() {
  secure_wipe(sk_seed_, sizeof(sk_seed_));
  secure_wipe(input_, sizeof(input_));
  secure_wipe(state_, sizeof(state_));
}

void TweakableHash::one_block(const Address& adrs, const uint64_t* input, size_t input_lanes) {
  uint64_t* s = state_;
  for (size_t i = 0; i < kNodeLanes; ++i) s[i] = pk_seed_[i];
  for (size_t i = 0; i < 4; ++i) s[kNodeLanes + i] = load_le64(adrs.data() + 8 * i);
  size_t lane = kNodeLanes + 4;
  for (size_t i = 0; i < input_lanes; ++i) s[lane++] = input[i];
  // SHAKE padding: domain bits right after the input, the final bit at the end of the rate.
  s[lane++] = 0x1f;
  while (lane < 25) s[lane++] = 0;
  s[kShake256RateLanes - 1] ^= 0x8000000000000000ULL;
  keccak_f1600(s);
}

void TweakableHash::f(const Address& adrs, const uint8_t* in, uint8_t* out) {
  load_node(input_, in);
  one_block(adrs, input_, kNodeLanes);
  store_node(out, state_);
}

void TweakableHash::h(const Address& adrs, const uint8_t* left, const uint8_t* right,
                      uint8_t* out) {
  load_node(input_, left);
  load_node(input_ + kNodeLanes, right);
  one_block(adrs, input_, 2 * kNodeLanes);
  store_node(out, state_);
}

void TweakableHash::prf(const Address& adrs, uint8_t* out) {
  one_block(adrs, sk_seed_, kNodeLanes);
  store_node(out, state_);
}

void TweakableHash::t(const Address& adrs, const uint8_t* nodes, size_t count, uint8_t* out) {
  Shake256 sponge = seeded_;
  sponge.absorb(ByteView(adrs.data(), 32));
  sponge.absorb(ByteView(nodes, count * kN));
  sponge.squeeze(MutableByteView(out, kN));
}

void TweakableHash::chain(Address& adrs, uint8_t* node, unsigned start, unsigned steps) {
  if (steps == 0) return;
  load_node(input_, node);
  for (unsigned j = start; j < start + steps; ++j) {
    adrs.set_hash(j);
    one_block(adrs, input_, kNodeLanes);
    for (size_t i = 0; i < kNodeLanes; ++i) input_[i] = state_[i];
  }
  store_node(node, input_);
}

}  // namespace vova::pq::slh
