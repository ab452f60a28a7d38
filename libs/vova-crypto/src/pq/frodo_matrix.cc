#include "pq/frodo_matrix.h"

#include <bit>

#include "vova/crypto/keccak.h"

namespace vova::pq::frodo {
namespace {

// Products are taken in 32 bits: two u16 promoted to int could overflow it.
inline uint16_t mul16(uint16_t a, uint16_t b) {
  return static_cast<uint16_t>(static_cast<uint32_t>(a) * b);
}

// Sum of a[j] * b[j] mod 2^16; a plain loop the compiler turns into vector multiplies.
inline uint16_t dot(const uint16_t* a, const uint16_t* b) {
  uint16_t sum = 0;
  for (size_t j = 0; j < kN; ++j) sum += mul16(a[j], b[j]);
  return sum;
}

// out[j] += scale * row[j] mod 2^16.
inline void add_scaled(uint16_t* out, uint16_t scale, const uint16_t* row) {
  for (size_t j = 0; j < kN; ++j) out[j] += mul16(scale, row[j]);
}

}  // namespace

void generate_a_row(std::span<const uint8_t, kSeedASize> seed_a, uint16_t row_index,
                    std::span<uint16_t, kN> row) {
  const uint8_t index_le[2] = {static_cast<uint8_t>(row_index),
                               static_cast<uint8_t>(row_index >> 8)};
  Shake128 xof;
  xof.absorb(index_le);
  xof.absorb(seed_a);
  // 2n = 2688 bytes are exactly 16 blocks of the SHAKE128 rate.
  static_assert(2 * kN % Shake128::kRate == 0);
  xof.squeeze_blocks(MutableByteView(reinterpret_cast<uint8_t*>(row.data()), row.size_bytes()));
  if constexpr (std::endian::native == std::endian::big) {
    for (uint16_t& w : row) w = std::byteswap(w);
  }
}

void add_a_times_s(std::span<const uint8_t, kSeedASize> seed_a,
                   std::span<const uint16_t, kWideEntries> s_t,
                   std::span<uint16_t, kWideEntries> b) {
  uint16_t row[kN];
  for (size_t i = 0; i < kN; ++i) {
    generate_a_row(seed_a, static_cast<uint16_t>(i), row);
    for (size_t k = 0; k < kNbar; ++k) b[i * kNbar + k] += dot(row, &s_t[k * kN]);
  }
}

void add_s_times_a(std::span<const uint8_t, kSeedASize> seed_a,
                   std::span<const uint16_t, kWideEntries> s_prime,
                   std::span<uint16_t, kWideEntries> b_prime) {
  uint16_t row[kN];
  for (size_t i = 0; i < kN; ++i) {
    generate_a_row(seed_a, static_cast<uint16_t>(i), row);
    for (size_t k = 0; k < kNbar; ++k) add_scaled(&b_prime[k * kN], s_prime[k * kN + i], row);
  }
}

void add_s_times_b(std::span<const uint16_t, kWideEntries> s_prime,
                   std::span<const uint16_t, kWideEntries> b,
                   std::span<uint16_t, kSquareEntries> v) {
  for (size_t k = 0; k < kNbar; ++k) {
    uint16_t acc[kNbar] = {};
    for (size_t j = 0; j < kN; ++j) {
      const uint16_t s = s_prime[k * kN + j];
      for (size_t l = 0; l < kNbar; ++l) acc[l] += mul16(s, b[j * kNbar + l]);
    }
    for (size_t l = 0; l < kNbar; ++l) v[k * kNbar + l] += acc[l];
  }
}

void sub_b_times_s(std::span<const uint16_t, kWideEntries> b_prime,
                   std::span<const uint16_t, kWideEntries> s_t,
                   std::span<uint16_t, kSquareEntries> m) {
  for (size_t k = 0; k < kNbar; ++k) {
    for (size_t l = 0; l < kNbar; ++l) m[k * kNbar + l] -= dot(&b_prime[k * kN], &s_t[l * kN]);
  }
}

}  // namespace vova::pq::frodo
