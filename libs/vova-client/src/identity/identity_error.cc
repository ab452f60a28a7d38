/*
 * Turns each identity error kind into its display text; crypto errors keep their own message.
 */
#include "vova/client/identity/identity_error.h"

namespace vova::client {

std::string IdentityError::message() const {
  switch (kind_) {
    case IdentityErrorKind::Crypto:
      return crypto_.message();
    case IdentityErrorKind::InvalidSignature:
      // Kinds that carry detail append it to a fixed prefix.
      return "invalid signature on " + std::string(detail());
    case IdentityErrorKind::NotValidNow:
      return "credential not valid at this time";
    case IdentityErrorKind::Revoked:
      return "credential revoked";
    case IdentityErrorKind::LogInvalid:
      return "identity log invalid: " + std::string(detail());
    case IdentityErrorKind::ForkOrRollback:
      return "identity log fork or rollback detected";
    case IdentityErrorKind::AikChanged:
      return "account identity key changed";
    case IdentityErrorKind::Malformed:
      return "malformed: " + std::string(detail());
  }
  // Only reached for a kind value outside the listed enumerators.
  return "identity error";
}

}  // namespace vova::client
