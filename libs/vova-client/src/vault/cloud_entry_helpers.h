// What the cloud vault's listing, download and re-keying share about one entry's files
// and errors.
#pragma once

#include <filesystem>
#include <system_error>

#include "vova/client/keystore/client_error.h"

namespace vova::client {

// An entry sealed without a recipient entry for this device: skipped, not a failure.
inline bool is_not_recipient(const ClientError& error) {
  return error.kind() == ClientErrorKind::Envelope &&
         error.envelope().kind() == EnvelopeErrorKind::NotRecipient;
}

// Working files go whatever happened; a file already gone is no error.
inline void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace vova::client
