// Error and secret matrices of FrodoKEM: 16-bit words of a SHAKE256 stream mapped to small
// signed values through the cumulative distribution table of the 1344 parameter set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vova/crypto/bytes.h"
#include "vova/crypto/keccak.h"

namespace vova::pq::frodo {

// Starts the noise stream SHAKE256(domain || seedSE).
void start_noise(Shake256& xof, uint8_t domain, ByteView seed_se);

// Fills out with the next out.size() samples of the stream, each a small value mod 2^16.
// Runs in time independent of the samples.
void draw_noise(Shake256& xof, std::span<uint16_t> out);

}  // namespace vova::pq::frodo
