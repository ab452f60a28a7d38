// The wire form of one key set, shared by the key-set list and the certificate body.
#pragma once

#include "vova/client/identity/suite_key_set.h"
#include "vova/crypto/canon.h"

namespace vova::client {

// bytes(verifying key), bytes(KEM key); the suite is written by the caller where the form
// has one.
void put_key_set_keys(CanonWriter& writer, const SuiteKeySet& set);

// Reads both keys as keys of the given suite.
IdentityResult<SuiteKeySet> read_key_set_keys(CanonReader& reader, SuiteId suite);

// A u16 suite number that must name one of the three suites.
IdentityResult<SuiteId> read_known_suite(CanonReader& reader);

}  // namespace vova::client
