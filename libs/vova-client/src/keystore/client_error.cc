/*
 * Gives each ClientError kind its display text; wrapped crypto, envelope and identity errors print
 * their own message with no prefix.
 */
#include "vova/client/keystore/client_error.h"

#include <cstring>

namespace vova::client {

ClientError ClientError::io_from_errno(int error_number) {
  // The text is the C library's description of the errno value.
  return ClientError(ClientErrorKind::Io, std::strerror(error_number));
}

std::string ClientError::message() const {
  switch (kind_) {
    case ClientErrorKind::Server:
      return "server error " + std::to_string(status_) + ": " + text_;
    case ClientErrorKind::Network:
      return "network: " + text_;
    case ClientErrorKind::Crypto:
      return crypto().message();
    case ClientErrorKind::Envelope:
      return envelope().message();
    case ClientErrorKind::Identity:
      return identity().message();
    case ClientErrorKind::NeedsReverification:
      return "contact " + text_ + " requires re-verification before sending";
    case ClientErrorKind::NotManager:
      return "this device is not a manager device";
    case ClientErrorKind::Locked:
      return "keystore locked or passphrase incorrect";
    case ClientErrorKind::InvalidInput:
      return "invalid input: " + text_;
    case ClientErrorKind::NotFound:
      return "not found: " + text_;
    case ClientErrorKind::Io:
      return "i/o: " + text_;
    case ClientErrorKind::IntegrityWarning:
      // Integrity warnings show their text as it is, with no prefix.
      return text_;
  }
  // Reached only if kind_ holds a value outside the listed kinds.
  return "client error";
}

}  // namespace vova::client
