// CryptoError: the one error type of the cryptographic core.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace vova {

enum class CryptoErrorKind : uint8_t {
  UnsupportedSuite,
  Malformed,
  AuthenticationFailed,
  SignatureInvalid,
  RngFailure,
  KeyDerivationFailed,
  NonContributory,
};

// A small plain value: the Malformed text is always a constant of the program, so the
// error owns nothing and copies freely.
class CryptoError {
 public:
  static constexpr CryptoError unsupported_suite(uint16_t suite) {
    return CryptoError(CryptoErrorKind::UnsupportedSuite, suite, nullptr);
  }
  static constexpr CryptoError malformed(const char* constant_text) {
    return CryptoError(CryptoErrorKind::Malformed, 0, constant_text);
  }
  static constexpr CryptoError authentication_failed() {
    return CryptoError(CryptoErrorKind::AuthenticationFailed, 0, nullptr);
  }
  static constexpr CryptoError signature_invalid() {
    return CryptoError(CryptoErrorKind::SignatureInvalid, 0, nullptr);
  }
  static constexpr CryptoError rng_failure() {
    return CryptoError(CryptoErrorKind::RngFailure, 0, nullptr);
  }
  static constexpr CryptoError key_derivation_failed() {
    return CryptoError(CryptoErrorKind::KeyDerivationFailed, 0, nullptr);
  }
  static constexpr CryptoError non_contributory() {
    return CryptoError(CryptoErrorKind::NonContributory, 0, nullptr);
  }

  constexpr CryptoErrorKind kind() const { return kind_; }
  constexpr uint16_t suite() const { return suite_; }
  // The fixed text of a Malformed error; empty for every other kind.
  std::string_view detail() const { return text_ ? std::string_view(text_) : std::string_view(); }
  std::string message() const;

  friend bool operator==(const CryptoError& a, const CryptoError& b) {
    return a.kind_ == b.kind_ && a.suite_ == b.suite_ && a.detail() == b.detail();
  }

 private:
  constexpr CryptoError(CryptoErrorKind kind, uint16_t suite, const char* text)
      : kind_(kind), suite_(suite), text_(text) {}

  CryptoErrorKind kind_;
  uint16_t suite_;
  const char* text_;
};

template <typename T>
using CryptoResult = std::expected<T, CryptoError>;

}  // namespace vova
