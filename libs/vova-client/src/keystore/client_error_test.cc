/*
 * Tests ClientError's kinds and display texts for each way one is made. This includes implicit
 * conversion from transport, crypto, envelope, identity and I/O errors and from std::error_code.
 * It also checks that wrapped lower errors can be read back unchanged.
 */
#include "vova/client/keystore/client_error.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace vova::client {
namespace {

TEST(ClientError, DisplayTexts) {
  struct Case {
    ClientError error;
    ClientErrorKind kind;
    std::string text;
  };
  // Transport errors map to the Server and Network kinds. An EnvelopeError or IdentityError built
  // from a CryptoError keeps the outer kind but prints the crypto message. Both errno paths print
  // "i/o: " plus the strerror text.
  const Case cases[] = {
      {ClientError::server(404, "unknown"), ClientErrorKind::Server, "server error 404: unknown"},
      {ClientError::network("bad challenge"), ClientErrorKind::Network, "network: bad challenge"},
      {TransportError::server(401, "token"), ClientErrorKind::Server, "server error 401: token"},
      {TransportError::network("timed out"), ClientErrorKind::Network, "network: timed out"},
      {CryptoError::authentication_failed(), ClientErrorKind::Crypto, "authentication failed"},
      {CryptoError::unsupported_suite(7), ClientErrorKind::Crypto,
       "unsupported cryptographic suite 0x0007"},
      {EnvelopeError::not_recipient(), ClientErrorKind::Envelope,
       "this device is not a recipient of the object"},
      {EnvelopeError(CryptoError::signature_invalid()), ClientErrorKind::Envelope,
       "signature verification failed"},
      {IdentityError::log_invalid("empty"), ClientErrorKind::Identity, "identity log invalid: empty"},
      {IdentityError(CryptoError::signature_invalid()), ClientErrorKind::Identity,
       "signature verification failed"},
      {ClientError::needs_reverification("own account"), ClientErrorKind::NeedsReverification,
       "contact own account requires re-verification before sending"},
      {ClientError::integrity_warning("do not approve"), ClientErrorKind::IntegrityWarning,
       "do not approve"},
      {ClientError::not_manager(), ClientErrorKind::NotManager, "this device is not a manager device"},
      {ClientError::locked(), ClientErrorKind::Locked, "keystore locked or passphrase incorrect"},
      {ClientError::invalid_input("public key"), ClientErrorKind::InvalidInput,
       "invalid input: public key"},
      {ClientError::not_found("abc"), ClientErrorKind::NotFound, "not found: abc"},
      {ClientError::io_from_errno(ENOENT), ClientErrorKind::Io,
       std::string("i/o: ") + std::strerror(ENOENT)},
      {IoError::from_errno(EACCES), ClientErrorKind::Io, std::string("i/o: ") + std::strerror(EACCES)},
      {std::make_error_code(std::errc::no_space_on_device), ClientErrorKind::Io,
       "i/o: " + std::make_error_code(std::errc::no_space_on_device).message()},
  };
  for (const Case& c : cases) {
    // The expected text labels a failed kind check.
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
    // Messages are compared whole, so any change of wording in any kind fails here.
    EXPECT_EQ(c.error.message(), c.text);
  }
}

// Each accessor returns a wrapped error equal to the one given, and server errors keep their
// status code.
TEST(ClientError, LowerErrorsTravelUnchanged) {
  const CryptoError crypto = CryptoError::malformed("ML-KEM key length");
  EXPECT_EQ(ClientError(crypto).crypto(), crypto);
  const EnvelopeError envelope = EnvelopeError::invalid_format("bad magic");
  EXPECT_EQ(ClientError(envelope).envelope(), envelope);
  const IdentityError identity = IdentityError::malformed("certificate");
  EXPECT_EQ(ClientError(identity).identity(), identity);
  EXPECT_EQ(ClientError::server(401, "token").status(), 401);
}

}  // namespace
}  // namespace vova::client
