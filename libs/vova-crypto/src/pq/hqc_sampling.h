// The three ways HQC-5 expands a seed into ring elements: a uniform vector, and the two
// fixed-weight samplers (rejection for key generation, modular mapping for encryption).
#pragma once

#include "pq/hqc_params.h"
#include "vova/crypto/bytes.h"
#include "vova/crypto/keccak.h"

namespace vova::pq::hqc {

// The expansion function: SHAKE256(seed || 01), read as one continuous stream.
class Xof {
 public:
  explicit Xof(ByteView seed);
  void read(MutableByteView out) { shake_.squeeze(out); }

 private:
  Shake256 shake_;
};

// Reads 7205 bytes and clears the bits above n.
void sample_uniform(Xof& xof, Poly& out);

// Weight-131 vector: 3-byte little-endian candidates below 291 n, reduced mod n, repeats
// dropped. Takes a variable number of reads, which depends only on the seed (the key).
void sample_key_weight(Xof& xof, Poly& out);

// Weight-149 vector from one 596-byte read: position i is i + floor(r_i (n - i) / 2^32),
// and a position repeated later in the list is replaced by its index. Constant-time.
void sample_encrypt_weight(Xof& xof, Poly& out);

}  // namespace vova::pq::hqc
