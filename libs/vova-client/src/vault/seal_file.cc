/*
 * Seals a file on disk into an envelope for a list of recipient keys. FileSeal::prepare collects
 * the metadata (name, MIME type, size and time) and this device's keys for the suite. It also
 * works out the sealed length before any byte is sealed. seal_into then streams the envelope into
 * any sink, building SealParams anew from the seal's own members each time. seal_file writes
 * through a temporary file beside the destination, which is committed only once sealing has
 * succeeded, and default_file_suite picks the suite for new files.
 */
#include "vova/client/vault/seal_file.h"

#include <system_error>

#include "vova/client/api/unix_time.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/vault/file_naming.h"
#include "vova/envelope/seal.h"
#include "vova/envelope/temp_file.h"

namespace vova::client {

ClientResult<FileSeal> FileSeal::prepare(const Client& client, const std::filesystem::path& source,
                                         const std::vector<HybridKemPublicKey>& recipients, SuiteId suite) {
  EnvelopeMetadata metadata =
      EnvelopeMetadata::make(ContentKind::File, client.state().account_id, client.state().device_id);
  metadata.created_at = unix_now();
  metadata.name = display_file_name(source);
  metadata.mime = mime_for_path(*metadata.name);
  std::error_code error;
  // The size read here is the only one the metadata and the sealed length are based on.
  metadata.size = std::filesystem::file_size(source, error);
  if (error) return std::unexpected(error);
  auto keys = device_keys_for_suite(client.secrets(), suite);
  if (!keys) return std::unexpected(keys.error());
  FileSeal seal(source, std::move(*keys), std::move(metadata), recipients, suite);
  // This has to follow construction, because params() reads the keys and metadata moved into the
  // seal.
  auto length = sealed_envelope_length(seal.params(), *seal.metadata_.size);
  if (!length) return std::unexpected(length.error());
  seal.sealed_length_ = *length;
  return seal;
}

SealParams FileSeal::params() const {
  return SealParams{.recipients = recipients_,
                    .signer = keys_.signing,
                    .metadata = metadata_,
                    .chunk_size = kFileChunkSize,
                    .suite = suite_};
}

ClientResult<SealSummary> FileSeal::seal_into(ByteSink& sink) const {
  auto reader = FileReader::open(source_);
  if (!reader) return std::unexpected(reader.error());
  // The source is reopened on every call, so the same prepared seal can be sealed more than once.
  auto sealed = seal_envelope(params(), *reader, sink);
  if (!sealed) return std::unexpected(sealed.error());
  return SealSummary{sealed->envelope_id, sealed->plaintext_len, sealed->envelope_len};
}

ClientResult<SealSummary> seal_file(const Client& client, const std::filesystem::path& source,
                                    const std::filesystem::path& destination,
                                    const std::vector<HybridKemPublicKey>& recipients, SuiteId suite) {
  auto seal = FileSeal::prepare(client, source, recipients, suite);
  if (!seal) return std::unexpected(seal.error());
  // The temporary removes itself on every early return below.
  auto temporary = TempFile::create_beside(destination);
  if (!temporary) return std::unexpected(temporary.error());
  auto sealed = seal->seal_into(temporary->writer());
  if (!sealed) return std::unexpected(sealed.error());
  // The destination only receives the envelope after sealing has succeeded, and a failed commit is
  // returned as an error.
  if (auto committed = temporary->commit(); !committed) return std::unexpected(committed.error());
  return sealed;
}

SuiteId default_file_suite(const State& state) {
  // Only the strong and ultra suites are kept as they are; any other value, including an unknown
  // one, falls back to the base suite.
  return state.default_suite == kSuiteStrong || state.default_suite == kSuiteUltra ? state.default_suite
                                                                                   : kSuiteBase;
}

}  // namespace vova::client
