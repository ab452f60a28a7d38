// The matrix products of FrodoKEM, all mod 2^16. The 1344 x 1344 matrix A is public and
// made from seedA one row at a time (SHAKE128), so it is never held whole: each product
// that needs it consumes every row as soon as it is generated.
//
// Layouts: "wide" matrices with n columns (S^T, S', E', B') are nbar rows of n entries;
// "tall" ones with nbar columns (B, E) are n rows of nbar entries; C, V, M are nbar x nbar.
#pragma once

#include <cstdint>
#include <span>

#include "pq/frodo_params.h"
#include "vova/crypto/bytes.h"

namespace vova::pq::frodo {

// Rows are made four at a time, one SHAKE128 instance each.
inline constexpr size_t kRowsPerBatch = 4;
static_assert(kN % kRowsPerBatch == 0);

// Rows first_row .. first_row + 3 of A, one after the other. Row i is
// SHAKE128(i as u16 little-endian || seedA), 2n bytes read as little-endian u16.
void generate_a_rows(std::span<const uint8_t, kSeedASize> seed_a, size_t first_row,
                     std::span<uint16_t, kRowsPerBatch * kN> rows);

// b (tall) += A * S, with S given by its transpose s_t (wide).
void add_a_times_s(std::span<const uint8_t, kSeedASize> seed_a,
                   std::span<const uint16_t, kWideEntries> s_t,
                   std::span<uint16_t, kWideEntries> b);

// b_prime (wide) += S' * A.
void add_s_times_a(std::span<const uint8_t, kSeedASize> seed_a,
                   std::span<const uint16_t, kWideEntries> s_prime,
                   std::span<uint16_t, kWideEntries> b_prime);

// v += S' (wide) * B (tall).
void add_s_times_b(std::span<const uint16_t, kWideEntries> s_prime,
                   std::span<const uint16_t, kWideEntries> b,
                   std::span<uint16_t, kSquareEntries> v);

// m -= B' (wide) * S, with S given by its transpose s_t (wide).
void sub_b_times_s(std::span<const uint16_t, kWideEntries> b_prime,
                   std::span<const uint16_t, kWideEntries> s_t,
                   std::span<uint16_t, kSquareEntries> m);

}  // namespace vova::pq::frodo
