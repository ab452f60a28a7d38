/*
 * Passes one error of each kind through user_error_text and compares the exact text. It covers
 * server statuses with and without a fixed sentence, every envelope kind, i/o errors built from
 * text, from errno and from a std::error_code, and the client kinds that fall back to their own
 * messages.
 */
#include "vova/desktop/user_error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

namespace vova::desktop {
namespace {

using client::ClientError;

TEST(UserErrorText, EveryKind) {
  // Several envelope kinds share these two sentences, so each is written once.
  const std::string integrity = "The encrypted item failed its integrity check and was not opened.";
  const std::string signature = "The sender's signature could not be verified. The item was not opened.";
  // A single crypto error is reused, so the expected text of the fallback cases can be taken from
  // its own message.
  const CryptoError crypto = CryptoError::rng_failure();
  struct Case {
    // The last case builds this member from a std::error_code, so the full-disk text must also
    // come through that conversion.
    ClientError error;
    std::string want;
  } cases[] = {
      {ClientError::server(401, "token expired"), "Not authorized. This device may have been revoked."},
      {ClientError::server(409, "whatever"), "That name is already taken."},
      {ClientError::server(429, "slow down"), "Too many attempts. Please wait and try again."},
      {ClientError::server(507, "full"), "Your Vozero Cloud Vault is full."},
      {ClientError::server(500, "boom"), "server error 500: boom"},
      {ClientError::server(404, "unknown"), "server error 404: unknown"},
      {ClientError::network("connection refused"), "network: connection refused"},
      {ClientError(crypto), crypto.message()},
      {ClientError(EnvelopeError::not_recipient()), "This item wasn't encrypted for this device."},
      {ClientError(EnvelopeError::unknown_signer()), signature},
      {ClientError(EnvelopeError::sender_signature_invalid()), signature},
      {ClientError(EnvelopeError(crypto)), integrity},
      {ClientError(EnvelopeError(IoError{"read failed"})), "i/o: read failed"},
      {ClientError(EnvelopeError(IoError::from_errno(ENOSPC))), "No space left on device"},
      {ClientError(EnvelopeError::invalid_format("bad magic")), integrity},
      {ClientError(EnvelopeError::unsupported_version(9)), integrity},
      {ClientError(EnvelopeError::key_commitment_mismatch()), integrity},
      {ClientError(EnvelopeError::truncated()), integrity},
      {ClientError(client::IdentityError(crypto)), client::IdentityError(crypto).message()},
      {ClientError::needs_reverification("own account"),
       "This contact's security credentials changed. Verify them before sending."},
      {ClientError::not_manager(),
       "Only a manager device can do this. Use a device that holds your account key."},
      {ClientError::locked(), "That passphrase didn't unlock this device."},
      {ClientError::invalid_input("provider must be apns or fcm"),
       "invalid input: provider must be apns or fcm"},
      {ClientError::not_found("contact x"), "not found: contact x"},
      {ClientError(IoError{"disk full"}), "i/o: disk full"},
      {ClientError::io_from_errno(ENOSPC), "No space left on device"},
      {std::make_error_code(std::errc::no_space_on_device), "No space left on device"},
  };
  // On a mismatch, the error's raw message is printed next to the result.
  for (const Case& c : cases) EXPECT_EQ(user_error_text(c.error), c.want) << c.error.message();
}

}  // namespace
}  // namespace vova::desktop
