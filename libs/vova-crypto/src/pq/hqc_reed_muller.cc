#include "pq/hqc_reed_muller.h"

#include <array>

#include "vova/crypto/secure.h"

namespace vova::pq::hqc {
namespace {

// Bit t of a block is b7 + sum_k b_k t_k. For k < 6, t_k as a function of t inside one
// word is this pattern; t_6 selects the upper word.
constexpr uint64_t kIndexBitPatterns[6] = {
    0xAAAAAAAAAAAAAAAA, 0xCCCCCCCCCCCCCCCC, 0xF0F0F0F0F0F0F0F0,
    0xFF00FF00FF00FF00, 0xFFFF0000FFFF0000, 0xFFFFFFFF00000000,
};

inline uint64_t bit_mask(uint32_t byte, int k) { return uint64_t{0} - ((byte >> k) & 1); }

constexpr size_t kBlockBits = 128;

}  // namespace

void rm_encode(Poly& out, const RsCodeword& symbols) {
  for (size_t i = 0; i < kRsLength; ++i) {
    const uint32_t b = symbols[i];
    uint64_t low = bit_mask(b, 7);
    for (int k = 0; k < 6; ++k) low ^= bit_mask(b, k) & kIndexBitPatterns[k];
    const uint64_t high = low ^ bit_mask(b, 6);
    for (size_t copy = 0; copy < kRmCopies; ++copy) {
      out[i * kSymbolWords + copy * kRmBlockWords] = low;
      out[i * kSymbolWords + copy * kRmBlockWords + 1] = high;
    }
  }
  out[kWords - 1] = 0;
}

void rm_decode(RsCodeword& out, const Poly& received) {
  std::array<int32_t, kBlockBits> w;
  for (size_t i = 0; i < kRsLength; ++i) {
    // Number of copies with bit t set.
    w.fill(0);
    for (size_t copy = 0; copy < kRmCopies; ++copy) {
      for (size_t t = 0; t < kBlockBits; ++t) {
        const uint64_t word = received[i * kSymbolWords + copy * kRmBlockWords + t / 64];
        w[t] += static_cast<int32_t>((word >> (t % 64)) & 1);
      }
    }
    // Hadamard transform in natural order: W(k) = sum_t (-1)^popcount(k & t) w(t).
    for (size_t half = 1; half < kBlockBits; half *= 2) {
      for (size_t base = 0; base < kBlockBits; base += 2 * half) {
        for (size_t t = base; t < base + half; ++t) {
          const int32_t a = w[t], b = w[t + half];
          w[t] = a + b;
          w[t + half] = a - b;
        }
      }
    }
    // A sent byte b leaves W(b & 0x7f) = +-320 after this correction, the sign giving b7.
    w[0] -= static_cast<int32_t>(kRmCopies * kBlockBits / 2);

    // The first k with the largest |W(k)|, found without branches.
    int32_t best_magnitude = -1, best_value = 0;
    uint32_t best_index = 0;
    for (size_t k = 0; k < kBlockBits; ++k) {
      const int32_t sign = w[k] >> 31;
      const int32_t magnitude = (w[k] ^ sign) - sign;
      const int32_t larger = (best_magnitude - magnitude) >> 31;  // all-ones if magnitude > best
      best_magnitude = (larger & magnitude) | (~larger & best_magnitude);
      best_value = (larger & w[k]) | (~larger & best_value);
      best_index = (static_cast<uint32_t>(larger) & static_cast<uint32_t>(k)) |
                   (~static_cast<uint32_t>(larger) & best_index);
    }
    const uint32_t positive = static_cast<uint32_t>(-best_value) >> 31;  // 1 if best_value > 0
    out[i] = static_cast<uint8_t>(best_index | (positive << 7));
  }
  secure_wipe(w.data(), sizeof(w));
}

}  // namespace vova::pq::hqc
