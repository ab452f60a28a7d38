/*
 * Builds IoErrors from errno values and renders each kind of EnvelopeError as one line of text,
 * prefixing I/O and format errors with their category.
 */
#include "vova/envelope/error.h"

#include <cerrno>
#include <cstring>

namespace vova {

IoError IoError::from_errno(int error_number) {
  // EINTR is marked interrupted so that read_full and write_all retry the call instead of failing.
  return IoError{std::strerror(error_number), error_number == EINTR};
}

std::string EnvelopeError::message() const {
  switch (kind_) {
    case EnvelopeErrorKind::Crypto:
      return crypto_.message();
    case EnvelopeErrorKind::Io:
      return "i/o: " + io_.text;
    case EnvelopeErrorKind::InvalidFormat:
      return "invalid envelope format: " + std::string(format_text());
    case EnvelopeErrorKind::UnsupportedVersion:
      return "unsupported envelope version " + std::to_string(version_);
    case EnvelopeErrorKind::NotRecipient:
      return "this device is not a recipient of the object";
    case EnvelopeErrorKind::KeyCommitmentMismatch:
      return "key commitment mismatch";
    case EnvelopeErrorKind::UnknownSigner:
      return "unknown or untrusted signer";
    case EnvelopeErrorKind::SenderSignatureInvalid:
      return "sender signature invalid";
    case EnvelopeErrorKind::Truncated:
      return "truncated envelope";
  }
  // Reached only when kind_ holds no listed enumerator; the message is then empty.
  return {};
}

}  // namespace vova
