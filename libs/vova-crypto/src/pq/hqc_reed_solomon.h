// The outer code of HQC-5: a systematic Reed-Solomon code RS(90, 32) over GF(2^8) with
// roots alpha^1..alpha^58. A codeword is the 58 parity symbols followed by the 32 message
// bytes.
#pragma once

#include <array>
#include <cstdint>

#include "pq/hqc_params.h"

namespace vova::pq::hqc {

using RsMessage = std::array<uint8_t, kRsDimension>;
using RsCodeword = std::array<uint8_t, kRsLength>;

void rs_encode(RsCodeword& out, const RsMessage& message);

// Returns the message of the codeword nearest to `received` when at most 29 symbols are
// wrong. Beyond that the result is some 32 bytes, never an error: the caller's
// re-encryption check rejects it. Constant-time.
void rs_decode(RsMessage& out, const RsCodeword& received);

}  // namespace vova::pq::hqc
