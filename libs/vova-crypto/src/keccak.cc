#include "vova/crypto/keccak.h"

#include <cstdlib>

#include "keccak_builds.h"
#include "keccak_round.h"
#include "little_endian.h"
#include "vova/crypto/secure.h"

namespace vova {
namespace {

inline uint8_t lane_byte(const uint64_t* state, size_t i) {
  return static_cast<uint8_t>(state[i / 8] >> (8 * (i % 8)));
}

inline void xor_lane_byte(uint64_t* state, size_t i, uint8_t b) {
  state[i / 8] ^= static_cast<uint64_t>(b) << (8 * (i % 8));
}

[[gnu::always_inline]] inline void permute(uint64_t s[25]) {
  uint64_t e[25];
  keccak_rounds::permute(s, e);
  // The scratch state is cleared with plain stores and an empty asm that reads it: passing
  // its address to secure_wipe would let it escape, and the compiler would then keep it in
  // memory for all 24 rounds (a fifth slower).
  for (uint64_t& lane : e) lane = 0;
  __asm__ __volatile__("" : : "m"(e));
}

void permute_baseline(uint64_t s[25]) { permute(s); }

#if defined(__x86_64__) || defined(__i386__)
#define VOVA_KECCAK_HAVE_X86_BUILDS 1
// The same rounds with BMI1's and-not, which does chi's complement and mask in one
// instruction, and BMI2's rorx, which rotates without first copying its operand.
[[gnu::target("bmi,bmi2")]] void permute_bmi2(uint64_t s[25]) { permute(s); }
#endif

using Permutation = void (*)(uint64_t[25]);

Permutation permutation_for(KeccakBuild build) {
#ifdef VOVA_KECCAK_HAVE_X86_BUILDS
  if (build == KeccakBuild::kBmi2 && keccak_build_available(build)) return permute_bmi2;
#endif
  return permute_baseline;
}

}  // namespace

bool keccak_build_available(KeccakBuild build) {
  switch (build) {
    case KeccakBuild::kBaseline:
      return true;
#ifdef VOVA_KECCAK_HAVE_X86_BUILDS
    case KeccakBuild::kBmi2:
      return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#endif
    default:
      return false;
  }
}

void keccak_f1600_with(KeccakBuild build, uint64_t state[25]) { permutation_for(build)(state); }

void keccak_f1600(uint64_t s[25]) {
  // The BMI2 build where the processor has it, else the baseline one.
  static const Permutation permutation = permutation_for(KeccakBuild::kBmi2);
  permutation(s);
}

KeccakSponge::KeccakSponge(size_t rate_bytes, uint8_t domain_bits)
    : state_{}, rate_(rate_bytes), offset_(0), domain_bits_(domain_bits), squeezing_(false) {}

KeccakSponge::~KeccakSponge() { secure_wipe(state_, sizeof(state_)); }

void KeccakSponge::reset() {
  secure_wipe(state_, sizeof(state_));
  offset_ = 0;
  squeezing_ = false;
}

void KeccakSponge::absorb(ByteView data) {
  if (squeezing_) std::abort();
  const uint8_t* p = data.data();
  size_t n = data.size();
  // Finish a partly filled block byte by byte, then take whole lanes and blocks.
  while (n > 0 && offset_ % 8 != 0) {
    xor_lane_byte(state_, offset_++, *p++);
    --n;
    if (offset_ == rate_) {
      keccak_f1600(state_);
      offset_ = 0;
    }
  }
  while (n >= 8) {
    state_[offset_ / 8] ^= load_le64(p);
    offset_ += 8;
    p += 8;
    n -= 8;
    if (offset_ == rate_) {
      keccak_f1600(state_);
      offset_ = 0;
    }
  }
  while (n > 0) {
    xor_lane_byte(state_, offset_++, *p++);
    --n;
    if (offset_ == rate_) {
      keccak_f1600(state_);
      offset_ = 0;
    }
  }
}

void KeccakSponge::pad() {
  xor_lane_byte(state_, offset_, domain_bits_);
  xor_lane_byte(state_, rate_ - 1, 0x80);
  keccak_f1600(state_);
  offset_ = 0;
  squeezing_ = true;
}

void KeccakSponge::squeeze(MutableByteView out) {
  if (!squeezing_) pad();
  uint8_t* p = out.data();
  size_t n = out.size();
  while (n > 0) {
    if (offset_ == rate_) {
      keccak_f1600(state_);
      offset_ = 0;
    }
    if (offset_ == 0 && n >= rate_) {
      for (size_t i = 0; i < rate_ / 8; ++i) store_le64(p + 8 * i, state_[i]);
      offset_ = rate_;
      p += rate_;
      n -= rate_;
      continue;
    }
    *p++ = lane_byte(state_, offset_++);
    --n;
  }
}

void KeccakSponge::squeeze_blocks(MutableByteView out) {
  if (out.size() % rate_ != 0) std::abort();
  if (!squeezing_) pad();
  if (offset_ != 0 && offset_ != rate_) std::abort();
  squeeze(out);
}

std::array<uint8_t, 32> Sha3_256::finish() {
  std::array<uint8_t, 32> digest;
  squeeze(digest);
  return digest;
}

std::array<uint8_t, 64> Sha3_512::finish() {
  std::array<uint8_t, 64> digest;
  squeeze(digest);
  return digest;
}

std::array<uint8_t, 32> sha3_256(ByteView data) {
  Sha3_256 h;
  h.absorb(data);
  return h.finish();
}

std::array<uint8_t, 64> sha3_512(ByteView data) {
  Sha3_512 h;
  h.absorb(data);
  return h.finish();
}

void shake128(ByteView data, MutableByteView out) {
  Shake128 x;
  x.absorb(data);
  x.squeeze(out);
}

void shake256(ByteView data, MutableByteView out) {
  Shake256 x;
  x.absorb(data);
  x.squeeze(out);
}

}  // namespace vova
