// The signed form every identity record shares: bytes(body), bytes(signature), nothing
// after.
#pragma once

#include "vova/client/identity/identity_error.h"
#include "vova/crypto/bytes.h"
#include "vova/crypto/canon.h"

namespace vova::client {

struct SignedParts {
  ByteView body;
  ByteView signature;
};

IdentityResult<SignedParts> split_signed_record(ByteView bytes);
CryptoResult<Bytes> join_signed_record(ByteView body, ByteView signature);

// The reader must have reached the end of its input.
IdentityResult<void> expect_end(const CanonReader& reader);

}  // namespace vova::client
