// The signing path below the context framing. The product signs only through ml_dsa_sign;
// this entry exists for known-answer data that fixes the message representative mu or
// uses a non-zero rnd (hedged signing).
#pragma once

#include "pq/ml_dsa.h"

namespace vova::pq {

// Signs the 64-byte representative mu with the 32-byte rnd under the key derived from xi.
CryptoResult<void> ml_dsa_sign_mu(MlDsaLevel level, ByteView xi, ByteView mu, ByteView rnd,
                                  MutableByteView sig_out);

}  // namespace vova::pq
