// EnvelopeError: the error of every envelope operation. Its Crypto kind carries a
// CryptoError unchanged and shows exactly that error's text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "vova/crypto/error.h"

namespace vova {

// An I/O failure of a file, a byte sink or the in-process pipe. `interrupted` marks a
// failure that may be retried at once (EINTR); writers loop over those.
struct IoError {
  std::string text;
  bool interrupted = false;

  static IoError from_errno(int error_number);
  friend bool operator==(const IoError&, const IoError&) = default;
};

template <typename T>
using IoResult = std::expected<T, IoError>;

enum class EnvelopeErrorKind : uint8_t {
  Crypto,
  Io,
  InvalidFormat,
  UnsupportedVersion,
  NotRecipient,
  KeyCommitmentMismatch,
  UnknownSigner,
  SenderSignatureInvalid,
  Truncated,
};

class EnvelopeError {
 public:
  // Implicit: a CryptoError becomes an EnvelopeError without any change of content.
  EnvelopeError(CryptoError crypto)  // NOLINT(google-explicit-constructor)
      : kind_(EnvelopeErrorKind::Crypto), crypto_(crypto) {}
  EnvelopeError(IoError io)  // NOLINT(google-explicit-constructor)
      : kind_(EnvelopeErrorKind::Io), io_(std::move(io)) {}

  // `constant_text` is one of the fixed texts of the format ("bad magic", "chunk size", ...).
  static EnvelopeError invalid_format(const char* constant_text) {
    EnvelopeError e(EnvelopeErrorKind::InvalidFormat);
    e.format_text_ = constant_text;
    return e;
  }
  static EnvelopeError unsupported_version(uint16_t version) {
    EnvelopeError e(EnvelopeErrorKind::UnsupportedVersion);
    e.version_ = version;
    return e;
  }
  static EnvelopeError not_recipient() { return EnvelopeError(EnvelopeErrorKind::NotRecipient); }
  static EnvelopeError key_commitment_mismatch() {
    return EnvelopeError(EnvelopeErrorKind::KeyCommitmentMismatch);
  }
  static EnvelopeError unknown_signer() { return EnvelopeError(EnvelopeErrorKind::UnknownSigner); }
  static EnvelopeError sender_signature_invalid() {
    return EnvelopeError(EnvelopeErrorKind::SenderSignatureInvalid);
  }
  static EnvelopeError truncated() { return EnvelopeError(EnvelopeErrorKind::Truncated); }

  EnvelopeErrorKind kind() const { return kind_; }
  // Meaningful for the Crypto kind only.
  const CryptoError& crypto() const { return crypto_; }
  // Meaningful for the Io kind only.
  const IoError& io() const { return io_; }
  // The fixed text of InvalidFormat; empty for every other kind.
  std::string_view format_text() const {
    return format_text_ ? std::string_view(format_text_) : std::string_view();
  }
  uint16_t version() const { return version_; }

  std::string message() const;

  friend bool operator==(const EnvelopeError& a, const EnvelopeError& b) {
    return a.kind_ == b.kind_ && a.crypto_ == b.crypto_ && a.io_ == b.io_ &&
           a.format_text() == b.format_text() && a.version_ == b.version_;
  }

 private:
  explicit EnvelopeError(EnvelopeErrorKind kind) : kind_(kind) {}

  EnvelopeErrorKind kind_;
  CryptoError crypto_ = CryptoError::authentication_failed();
  IoError io_;
  const char* format_text_ = nullptr;
  uint16_t version_ = 0;
};

template <typename T>
using EnvelopeResult = std::expected<T, EnvelopeError>;

}  // namespace vova
