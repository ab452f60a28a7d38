// The inner code of HQC-5: each Reed-Solomon symbol becomes a 128-bit first-order
// Reed-Muller RM(1,7) codeword sent five times (640 bits), symbol i at bit 640 i. The 90
// symbols fill exactly 900 words.
#pragma once

#include <cstdint>

#include "pq/hqc_params.h"
#include "pq/hqc_reed_solomon.h"

namespace vova::pq::hqc {

// Writes words 0..899 of out; word 900 becomes zero.
void rm_encode(Poly& out, const RsCodeword& symbols);

// Maximum-likelihood decoding of each symbol from words 0..899 of `received` (the fast
// Hadamard transform of the summed copies). Constant-time.
void rm_decode(RsCodeword& out, const Poly& received);

}  // namespace vova::pq::hqc
