// SuiteKeySet: a device's public keys for one suite, and the list form in which an
// enrolling device announces its further suites.
#pragma once

#include <span>
#include <vector>

#include "vova/client/identity/identity_error.h"
#include "vova/crypto/bytes.h"
#include "vova/crypto/kem.h"
#include "vova/crypto/sig.h"
#include "vova/crypto/suite.h"

namespace vova::client {

// The set's suite is that of its verifying key; a valid set has a KEM key of the same
// suite (checked where sets are accepted, not on construction).
struct SuiteKeySet {
  HybridVerifyingKey verifying_key;
  HybridKemPublicKey kem_public_key;

  SuiteId suite() const { return verifying_key.suite(); }
  friend bool operator==(const SuiteKeySet&, const SuiteKeySet&) = default;
};

// Most further key sets a device carries beside its primary set.
inline constexpr size_t kMaxExtraKeySets = 4;

// u8 count, then per set: u16 suite, bytes(verifying key), bytes(KEM key). Refuses more
// sets than the list may hold ("too many suite key sets") so that the count never wraps and
// no list leaves here that the decoder would refuse for its length.
IdentityResult<Bytes> encode_suite_key_sets(std::span<const SuiteKeySet> sets);

// The list of further suites beside a suite-1 primary set: only suites 2 and 3, each at most
// once ("suite key sets"); other suite numbers are unsupported; nothing may follow.
IdentityResult<std::vector<SuiteKeySet>> decode_suite_key_sets(ByteView bytes);

}  // namespace vova::client
