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
#include "vova/client/keystore/device_keys.h"
#include "vova/envelope/byte_io.h"
#include "vova/envelope/header.h"
#include "vova/envelope/metadata.h"
#include "vova/envelope/seal.h"

namespace vova::client {

struct SealSummary {
  EnvelopeId envelope_id{};
  uint64_t plaintext_len = 0;   // bytes read from the source
  uint64_t ciphertext_len = 0;  // bytes of the finished envelope file
};

// The sealing of one file, made ready before its first byte is read: the metadata is taken
// from the file as it is now and the envelope's exact length is known, so that the envelope
// can be announced and sent on while it is being made. Holds its own copies of everything it
// needs, so sealing may run on another thread than the one using the client.
class FileSeal {
 public:
  static ClientResult<FileSeal> prepare(const Client& client, const std::filesystem::path& source,
                                        const std::vector<HybridKemPublicKey>& recipients, SuiteId suite);

  // The length of the envelope that seal_into writes, as long as the file keeps the size it
  // had when prepared.
  uint64_t sealed_length() const { return sealed_length_; }
  const std::filesystem::path& source() const { return source_; }
  // Streams the file into `sink`, which is flushed on success.
  ClientResult<SealSummary> seal_into(ByteSink& sink) const;

 private:
  SealParams params() const;
  FileSeal(std::filesystem::path source, SuiteKeys keys, EnvelopeMetadata metadata,
           std::vector<HybridKemPublicKey> recipients, SuiteId suite)
      : source_(std::move(source)), keys_(std::move(keys)), metadata_(std::move(metadata)),
        recipients_(std::move(recipients)), suite_(suite) {}

  std::filesystem::path source_;
  SuiteKeys keys_;
  EnvelopeMetadata metadata_;
  std::vector<HybridKemPublicKey> recipients_;
  SuiteId suite_;
  uint64_t sealed_length_ = 0;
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
