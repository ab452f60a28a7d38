/*
 * Multiplies FrodoKEM secret matrices by the public matrix A without ever holding A whole. A is
 * regenerated kRowsPerBatch rows at a time from seedA using four SHAKE128 instances in parallel,
 * and each batch is folded into the result before the next. All arithmetic is in uint16_t, so sums
 * wrap mod 2^16. S^T and S' are stored nbar x n row-major and B is n x nbar, which is why the same
 * A rows feed dot products for AS and scaled row sums for S'A.
 */
#include "pq/frodo_matrix.h"

#include <algorithm>
#include <bit>

#include "shake_x4.h"
#include "vova/crypto/keccak.h"

namespace vova::pq::frodo {
namespace {

// Products are taken in 32 bits: two u16 promoted to int could overflow it.
inline uint16_t mul16(uint16_t a, uint16_t b) {
  // For a = b = 0xFFFF the product 4294836225 exceeds INT_MAX, so int multiplication would
  // overflow. In uint32_t it wraps, and the low 16 bits are kept.
  return static_cast<uint16_t>(static_cast<uint32_t>(a) * b);
}

// out[k] += dot(row, s_t row k) for all nbar rows of s_t at once: each 8-entry piece of row is
// loaded once and feeds nbar vector accumulators, which are summed across at the end.
inline void add_dots(const uint16_t* row, const uint16_t* s_t, uint16_t* out) {
  constexpr size_t kPiece = 8;
  static_assert(kN % kPiece == 0);
  // kNbar x 8 partial sums. Each lane wraps mod 2^16, which changes nothing, because only the
  // total mod 2^16 is kept.
  uint16_t acc[kNbar][kPiece] = {};
  for (size_t j = 0; j < kN; j += kPiece) {
    for (size_t k = 0; k < kNbar; ++k) {
      for (size_t l = 0; l < kPiece; ++l) acc[k][l] += mul16(row[j + l], s_t[k * kN + j + l]);
    }
  }
  for (size_t k = 0; k < kNbar; ++k) {
    uint16_t sum = 0;
    for (size_t l = 0; l < kPiece; ++l) sum += acc[k][l];
    out[k] += sum;
  }
}

// out[j] += s0 * rows[0][j] + ... + s3 * rows[3][j] mod 2^16: one pass over out per batch.
inline void add_scaled_rows(uint16_t* out, uint16_t s0, uint16_t s1, uint16_t s2, uint16_t s3,
                            const uint16_t* rows) {
  static_assert(kRowsPerBatch == 4);
  for (size_t j = 0; j < kN; ++j) {
    out[j] += static_cast<uint16_t>(mul16(s0, rows[j]) + mul16(s1, rows[kN + j]) +
                                    mul16(s2, rows[2 * kN + j]) + mul16(s3, rows[3 * kN + j]));
  }
}

}  // namespace

void generate_a_rows(std::span<const uint8_t, kSeedASize> seed_a, size_t first_row,
                     std::span<uint16_t, kRowsPerBatch * kN> rows) {
  uint8_t inputs[kRowsPerBatch][2 + kSeedASize];
  std::array<const uint8_t*, kRowsPerBatch> input_ptrs;
  std::array<uint8_t*, kRowsPerBatch> output_ptrs;
  for (size_t r = 0; r < kRowsPerBatch; ++r) {
    const size_t index = first_row + r;
    // The row index goes in as two little-endian bytes ahead of seedA, so each of the kN rows gets
    // its own SHAKE128 input.
    inputs[r][0] = static_cast<uint8_t>(index);
    inputs[r][1] = static_cast<uint8_t>(index >> 8);
    std::copy(seed_a.begin(), seed_a.end(), inputs[r] + 2);
    input_ptrs[r] = inputs[r];
    // SHAKE output is written straight into the row storage and then read as 16-bit entries.
    output_ptrs[r] = reinterpret_cast<uint8_t*>(&rows[r * kN]);
  }
  // 2n = 2688 bytes are exactly 16 blocks of the SHAKE128 rate.
  static_assert(2 * kN % Shake128::kRate == 0);
  shake128_x4(input_ptrs, sizeof(inputs[0]), output_ptrs, 2 * kN / Shake128::kRate);
  // The bytes form little-endian entries, so big-endian hosts swap each entry after squeezing.
  if constexpr (std::endian::native == std::endian::big) {
    for (uint16_t& w : rows) w = std::byteswap(w);
  }
}

void add_a_times_s(std::span<const uint8_t, kSeedASize> seed_a,
                   std::span<const uint16_t, kWideEntries> s_t,
                   std::span<uint16_t, kWideEntries> b) {
  uint16_t rows[kRowsPerBatch * kN];
  for (size_t i = 0; i < kN; i += kRowsPerBatch) {
    generate_a_rows(seed_a, i, rows);
    for (size_t r = 0; r < kRowsPerBatch; ++r) {
      // Row i + r of b gets A row i + r dotted with every row of S^T, which adds the kNbar entries
      // of row i + r of AS.
      add_dots(&rows[r * kN], s_t.data(), &b[(i + r) * kNbar]);
    }
  }
}

void add_s_times_a(std::span<const uint8_t, kSeedASize> seed_a,
                   std::span<const uint16_t, kWideEntries> s_prime,
                   std::span<uint16_t, kWideEntries> b_prime) {
  uint16_t rows[kRowsPerBatch * kN];
  for (size_t i = 0; i < kN; i += kRowsPerBatch) {
    generate_a_rows(seed_a, i, rows);
    for (size_t k = 0; k < kNbar; ++k) {
      // Entries i to i + 3 of row k of S' weight the four A rows just generated. After all
      // batches, row k of b_prime has gained row k of S'A.
      const uint16_t* s = &s_prime[k * kN + i];
      add_scaled_rows(&b_prime[k * kN], s[0], s[1], s[2], s[3], rows);
    }
  }
}

void add_s_times_b(std::span<const uint16_t, kWideEntries> s_prime,
                   std::span<const uint16_t, kWideEntries> b,
                   std::span<uint16_t, kSquareEntries> v) {
  for (size_t k = 0; k < kNbar; ++k) {
    // kNbar running sums for row k of the product, added into v only after all kN terms.
    uint16_t acc[kNbar] = {};
    for (size_t j = 0; j < kN; ++j) {
      const uint16_t s = s_prime[k * kN + j];
      // B is n x nbar row-major, so row j of B is scaled by S'[k][j] and summed into row k of S'B.
      for (size_t l = 0; l < kNbar; ++l) acc[l] += mul16(s, b[j * kNbar + l]);
    }
    for (size_t l = 0; l < kNbar; ++l) v[k * kNbar + l] += acc[l];
  }
}

void sub_b_times_s(std::span<const uint16_t, kWideEntries> b_prime,
                   std::span<const uint16_t, kWideEntries> s_t,
                   std::span<uint16_t, kSquareEntries> m) {
  for (size_t k = 0; k < kNbar; ++k) {
    uint16_t products[kNbar] = {};
    add_dots(&b_prime[k * kN], s_t.data(), products);
    // Subtraction wraps mod 2^16 like the additions, leaving m = C - B'S.
    for (size_t l = 0; l < kNbar; ++l) m[k * kNbar + l] -= products[l];
  }
}

}  // namespace vova::pq::frodo
