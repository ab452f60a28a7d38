// IdentityError: the error of identity logs, device certificates, revocations, signed
// prekeys and the signer directory. Its first kinds are those of CryptoError, carried
// unchanged.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "vova/crypto/error.h"

namespace vova::client {

enum class IdentityErrorKind : uint8_t {
  Crypto,            // carries a CryptoError, shown with its own text
  InvalidSignature,  // "invalid signature on {}"
  NotValidNow,       // "credential not valid at this time"
  Revoked,           // "credential revoked"
  LogInvalid,        // "identity log invalid: {}"
  ForkOrRollback,    // "identity log fork or rollback detected"
  AikChanged,        // "account identity key changed"
  Malformed,         // "malformed: {}"
};

// A small plain value like CryptoError: payload texts are constants of the program.
class IdentityError {
 public:
  IdentityError(CryptoError crypto)  // NOLINT: converts implicitly, as lower errors do
      : kind_(IdentityErrorKind::Crypto), crypto_(crypto), text_(nullptr) {}

  static IdentityError invalid_signature(const char* what) {
    return IdentityError(IdentityErrorKind::InvalidSignature, what);
  }
  static IdentityError not_valid_now() { return IdentityError(IdentityErrorKind::NotValidNow, nullptr); }
  static IdentityError revoked() { return IdentityError(IdentityErrorKind::Revoked, nullptr); }
  static IdentityError log_invalid(const char* rule) {
    return IdentityError(IdentityErrorKind::LogInvalid, rule);
  }
  static IdentityError fork_or_rollback() {
    return IdentityError(IdentityErrorKind::ForkOrRollback, nullptr);
  }
  static IdentityError aik_changed() { return IdentityError(IdentityErrorKind::AikChanged, nullptr); }
  static IdentityError malformed(const char* field) {
    return IdentityError(IdentityErrorKind::Malformed, field);
  }

  IdentityErrorKind kind() const { return kind_; }
  // The carried CryptoError; meaningful only for the Crypto kind.
  const CryptoError& crypto() const { return crypto_; }
  std::string_view detail() const { return text_ ? std::string_view(text_) : std::string_view(); }
  std::string message() const;

  friend bool operator==(const IdentityError& a, const IdentityError& b) {
    if (a.kind_ != b.kind_) return false;
    if (a.kind_ == IdentityErrorKind::Crypto) return a.crypto_ == b.crypto_;
    return a.detail() == b.detail();
  }

 private:
  IdentityError(IdentityErrorKind kind, const char* text)
      : kind_(kind), crypto_(CryptoError::malformed("")), text_(text) {}

  IdentityErrorKind kind_;
  CryptoError crypto_;
  const char* text_;
};

template <typename T>
using IdentityResult = std::expected<T, IdentityError>;

}  // namespace vova::client
