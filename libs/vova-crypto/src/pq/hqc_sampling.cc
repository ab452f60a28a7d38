#include "pq/hqc_sampling.h"

#include <array>

#include "pq/hqc_poly.h"
#include "vova/crypto/secure.h"

namespace vova::pq::hqc {
namespace {

// All-ones when a == b, else zero, without a branch.
inline uint32_t equal_mask(uint32_t a, uint32_t b) {
  const uint32_t d = a ^ b;
  return static_cast<uint32_t>((static_cast<uint64_t>(d) - 1) >> 32);
}

// Sets the bits at the given distinct positions. Every word is visited for every position,
// so the memory access pattern does not reveal them. The loop over words is written in
// 64-bit lanes so that it vectorises, with AVX2 where the processor has it. Not under
// ThreadSanitizer: it instruments the clones' resolver, which the loader runs before the
// sanitizer is up, and the program then dies at start.
#ifndef __SANITIZE_THREAD__
__attribute__((target_clones("avx2", "default")))
#endif
void set_support(Poly& out, const uint32_t* positions, size_t count) {
  out.fill(0);
  for (size_t i = 0; i < count; ++i) {
    const uint64_t word = positions[i] >> 6;
    const uint64_t bit = uint64_t{1} << (positions[i] & 63);
    for (size_t w = 0; w < kWords; ++w) {
      const uint64_t d = w ^ word;
      const uint64_t same = ((d | (0 - d)) >> 63) - 1;  // all-ones when w == word
      out[w] |= bit & same;
    }
  }
}

}  // namespace

Xof::Xof(ByteView seed) {
  static constexpr uint8_t kDomain = 0x01;
  shake_.absorb(seed);
  shake_.absorb(ByteView(&kDomain, 1));
}

void sample_uniform(Xof& xof, Poly& out) {
  std::array<uint8_t, kVectorBytes> bytes;
  xof.read(bytes);
  poly_from_bytes(out, bytes.data());
  out[kWords - 1] &= kTopMask;
}

void sample_key_weight(Xof& xof, Poly& out) {
  // floor(2^24 / n) * n: candidates at or above it would favour small positions.
  constexpr uint32_t kThreshold = (uint32_t{1} << 24) / kN * kN;
  std::array<uint32_t, kKeyWeight> positions{};
  size_t count = 0;
  uint8_t b[3];
  while (count < kKeyWeight) {
    xof.read(b);
    const uint32_t candidate = b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16);
    if (candidate >= kThreshold) continue;
    const uint32_t p = candidate % kN;
    // Scan every accepted position, so the time does not tell where a repeat was found.
    uint32_t repeated = 0;
    for (size_t j = 0; j < count; ++j) repeated |= equal_mask(positions[j], p);
    positions[count] = p;
    count += 1 & ~repeated;
  }
  set_support(out, positions.data(), positions.size());
  secure_wipe(b, sizeof(b));
  secure_wipe(positions.data(), sizeof(positions));
}

void sample_encrypt_weight(Xof& xof, Poly& out) {
  std::array<uint8_t, 4 * kEncryptWeight> bytes;
  xof.read(bytes);
  std::array<uint32_t, kEncryptWeight> positions;
  for (size_t i = 0; i < kEncryptWeight; ++i) {
    const uint64_t r = bytes[4 * i] | (uint64_t{bytes[4 * i + 1]} << 8) |
                       (uint64_t{bytes[4 * i + 2]} << 16) | (uint64_t{bytes[4 * i + 3]} << 24);
    positions[i] = static_cast<uint32_t>(i + ((r * (kN - i)) >> 32));
  }
  // Keep the last occurrence of a repeated position; earlier copies become their index,
  // which no later entry can hold because entry j is always at least j.
  for (size_t i = kEncryptWeight - 1; i-- > 0;) {
    uint32_t repeated = 0;
    for (size_t j = i + 1; j < kEncryptWeight; ++j) {
      repeated |= equal_mask(positions[i], positions[j]);
    }
    positions[i] = (repeated & static_cast<uint32_t>(i)) | (~repeated & positions[i]);
  }
  set_support(out, positions.data(), positions.size());
  secure_wipe(bytes.data(), sizeof(bytes));
  secure_wipe(positions.data(), sizeof(positions));
}

}  // namespace vova::pq::hqc
