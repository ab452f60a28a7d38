/*
 * Builds the text of a CryptoError from its kind, adding the suite number or the detail string
 * where the kind carries one; a kind outside the listed cases gets a generic text.
 */
#include "vova/crypto/error.h"

#include <cstdio>

namespace vova {

std::string CryptoError::message() const {
  switch (kind_) {
    case CryptoErrorKind::UnsupportedSuite: {
      char text[48];
      // %04x pads to at least four hex digits, so suite 0x13 reads "0x0013".
      std::snprintf(text, sizeof(text), "unsupported cryptographic suite 0x%04x", suite_);
      return text;
    }
    case CryptoErrorKind::Malformed:
      return "malformed cryptographic input: " + std::string(detail());
    case CryptoErrorKind::AuthenticationFailed:
      return "authentication failed";
    case CryptoErrorKind::SignatureInvalid:
      return "signature verification failed";
    case CryptoErrorKind::RngFailure:
      return "random number generator failure";
    case CryptoErrorKind::KeyDerivationFailed:
      return "key derivation failure";
    case CryptoErrorKind::NonContributory:
      return "non-contributory key agreement";
  }
  return "unknown cryptographic error";
}

}  // namespace vova
