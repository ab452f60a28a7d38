// Sealing a file into an envelope file for given recipients, signed by this device: the
// step shared by the local vault, stand-alone file encryption and cloud uploads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/crypto/kem.h"
#include "vova/crypto/suite.h"
#include "vova/envelope/header.h"

namespace vova::client {

struct SealSummary {
  EnvelopeId envelope_id{};
  uint64_t plaintext_len = 0;   // bytes read from the source
  uint64_t ciphertext_len = 0;  // bytes of the finished envelope file
};

// Streams `source` into a file envelope (content kind 2, 1 MiB chunks) of `suite` with the
// file's name, MIME type and size in its metadata, signed with this device's key of that
// suite. The envelope is written to a new file (mode 0600) beside `destination` that
// replaces it only when complete; on failure `destination` is as it was.
ClientResult<SealSummary> seal_file(const Client& client, const std::filesystem::path& source,
                                    const std::filesystem::path& destination,
                                    const std::vector<HybridKemPublicKey>& recipients, SuiteId suite);

// The suite new files are sealed in: the stored default when it is 2 or 3, else 1.
SuiteId default_file_suite(const State& state);

}  // namespace vova::client
