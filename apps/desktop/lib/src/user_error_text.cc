/*
 * Turns a client error into one line of text for the user. Known server statuses, envelope
 * failures and several client kinds get fixed sentences. I/o failures get the system's text with
 * an "i/o: " prefix, or a fixed line for a full disk. Every other case falls back to the error's
 * own message.
 */
#include "vova/desktop/user_error_text.h"

#include <cerrno>
#include <cstring>

namespace vova::desktop {
namespace {

// The operating system's text of a failed file operation; a full disk in our words.
std::string io_text(const std::string& system_text) {
  // The match is made on the system's text for ENOSPC, not on an error code, and the reply is a
  // fixed English line.
  if (system_text == std::strerror(ENOSPC)) return "No space left on device";
  return "i/o: " + system_text;
}

std::string server_text(const client::ClientError& error) {
  // Only these four statuses get their own sentence; any other, such as 500, keeps the error's
  // message.
  switch (error.status()) {
    case 401: return "Not authorized. This device may have been revoked.";
    case 409: return "That name is already taken.";
    case 429: return "Too many attempts. Please wait and try again.";
    case 507: return "Your Vozero Cloud Vault is full.";
    default: return error.message();
  }
}

std::string envelope_text(const EnvelopeError& error) {
  switch (error.kind()) {
    case EnvelopeErrorKind::NotRecipient: return "This item wasn't encrypted for this device.";
    // A file that could not be read or written says nothing about the item's integrity.
    case EnvelopeErrorKind::Io: return io_text(error.io().text);
    case EnvelopeErrorKind::UnknownSigner:
    case EnvelopeErrorKind::SenderSignatureInvalid:
      return "The sender's signature could not be verified. The item was not opened.";
    // Every other envelope kind, such as a bad format, a truncated item, a key commitment mismatch
    // or a crypto failure, is reported as a failed integrity check.
    default: return "The encrypted item failed its integrity check and was not opened.";
  }
}

}  // namespace

std::string user_error_text(const client::ClientError& error) {
  using Kind = client::ClientErrorKind;
  switch (error.kind()) {
    case Kind::Server: return server_text(error);
    case Kind::Envelope: return envelope_text(error.envelope());
    case Kind::NeedsReverification:
      return "This contact's security credentials changed. Verify them before sending.";
    case Kind::NotManager:
      return "Only a manager device can do this. Use a device that holds your account key.";
    case Kind::Locked: return "That passphrase didn't unlock this device.";
    // Client i/o errors share the full-disk check with envelope i/o errors.
    case Kind::Io: return io_text(error.text());
    // Kinds without a sentence here, such as network, invalid input or not found, keep their own
    // message with its prefix.
    default: return error.message();
  }
}

}  // namespace vova::desktop
