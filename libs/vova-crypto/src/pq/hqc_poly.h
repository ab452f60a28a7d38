// Ring elements of HQC-5: byte forms and multiplication modulo X^n - 1.
#pragma once

#include <cstdint>

#include "pq/hqc_params.h"

namespace vova::pq::hqc {

// Reads the first `length` bytes of a vector (7205 for a ring element, 7200 for v) as
// received, keeping any bits set above n; later words are zero.
void poly_from_bytes(Poly& out, const uint8_t* bytes, size_t length = kVectorBytes);
// Writes the first `length` bytes of the little-endian form of a.
void poly_to_bytes(uint8_t* out, const Poly& a, size_t length = kVectorBytes);

enum class MulEngine { Portable, Pclmul };

// The engine poly_mul uses on this processor.
MulEngine poly_mul_engine();

// out = a * b mod (X^n - 1), the full product folded once at n and cut to n bits. Bits of
// an operand at or above n take part in the product; product bits at or above 2n are
// dropped. For canonical operands this is the ring product. out may alias a or b.
void poly_mul(Poly& out, const Poly& a, const Poly& b);
void poly_mul(Poly& out, const Poly& a, const Poly& b, MulEngine engine);

}  // namespace vova::pq::hqc
