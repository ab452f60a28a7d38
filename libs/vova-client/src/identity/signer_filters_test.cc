/*
 * Checks the two signer lookups built over a SignerDirectory. signer_except_device answers for
 * trusted signers of any device but the named one, and signer_of_device answers only for the named
 * device. Both answer nothing for a fingerprint outside the directory. Device ids are matched
 * exactly, so "DEV-1" names no device here.
 */
#include "vova/client/identity/signer_filters.h"

#include <gtest/gtest.h>

namespace vova::client {
namespace {

// A fresh suite-1 key on each call, so the three keys below have distinct fingerprints.
HybridVerifyingKey new_key() { return HybridSigningKey::generate(1)->verifying_key(); }

TEST(SignerFilters, DeviceRules) {
  const HybridVerifyingKey own = new_key(), other = new_key(), stranger = new_key();
  SignerDirectory directory;
  directory.emplace(own.fingerprint(), TrustedSigner{own, "acct", "dev-1"});
  directory.emplace(other.fingerprint(), TrustedSigner{other, "acct", "dev-2"});

  struct Case {
    const char* what;
    SignerLookup lookup;
    const HybridVerifyingKey& signer;
    bool found;
  } cases[] = {
      {"except, this device itself", signer_except_device(directory, "dev-1"), own, false},
      {"except, another trusted device", signer_except_device(directory, "dev-1"), other, true},
      {"except, unknown signer", signer_except_device(directory, "dev-1"), stranger, false},
      {"of, the sending device", signer_of_device(directory, "dev-1"), own, true},
      {"of, another device of the account", signer_of_device(directory, "dev-1"), other, false},
      {"of, unknown signer", signer_of_device(directory, "dev-1"), stranger, false},
      {"of, id differing in case", signer_of_device(directory, "DEV-1"), own, false},
      {"except, id differing in case", signer_except_device(directory, "DEV-1"), own, true},
  };
  for (const Case& c : cases) {
    // Lookups take a fingerprint, and a found key must be the signer's own key, not merely some
    // key.
    auto key = c.lookup(c.signer.fingerprint());
    ASSERT_EQ(key.has_value(), c.found) << c.what;
    if (key) {
      EXPECT_EQ(key->to_bytes(), c.signer.to_bytes()) << c.what;
    }
  }
}

}  // namespace
}  // namespace vova::client
