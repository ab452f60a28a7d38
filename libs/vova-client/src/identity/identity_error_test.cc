/*
 * Pins the display text of every error kind and shows that crypto errors convert into identity
 * errors without change. Equality compares the detail, not just the kind.
 */
#include "vova/client/identity/identity_error.h"

#include <gtest/gtest.h>

namespace vova::client {
namespace {

TEST(IdentityError, DisplayTexts) {
  const struct {
    IdentityError error;
    const char* text;
  } cases[] = {
      {CryptoError::signature_invalid(), "signature verification failed"},
      {CryptoError::unsupported_suite(7), "unsupported cryptographic suite 0x0007"},
      {CryptoError::malformed("truncated input"), "malformed cryptographic input: truncated input"},
      {IdentityError::invalid_signature("certificate"), "invalid signature on certificate"},
      {IdentityError::not_valid_now(), "credential not valid at this time"},
      {IdentityError::revoked(), "credential revoked"},
      {IdentityError::log_invalid("empty"), "identity log invalid: empty"},
      {IdentityError::fork_or_rollback(), "identity log fork or rollback detected"},
      {IdentityError::aik_changed(), "account identity key changed"},
      {IdentityError::malformed("trailing bytes"), "malformed: trailing bytes"},
  };
  // Crypto errors are converted implicitly into the IdentityError field of each case.
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(IdentityError, CryptoErrorsConvertUnchanged) {
  // The implicit conversion keeps the crypto error intact, and it can be read back through
  // crypto().
  IdentityError e = CryptoError::rng_failure();
  EXPECT_EQ(e.kind(), IdentityErrorKind::Crypto);
  EXPECT_EQ(e.crypto(), CryptoError::rng_failure());
  EXPECT_EQ(e, IdentityError(CryptoError::rng_failure()));
  // Two wrapped crypto errors of different kinds differ, and two log_invalid errors differ when
  // their detail differs.
  EXPECT_FALSE(e == IdentityError(CryptoError::authentication_failed()));
  EXPECT_FALSE(IdentityError::log_invalid("empty") == IdentityError::log_invalid("sequence gap"));
}

}  // namespace
}  // namespace vova::client
