#include "sealing_upload.h"

#include <atomic>
#include <memory>
#include <optional>

#include "cloud_entry_helpers.h"
#include "growing_file.h"
#include "vova/client/vault/blob_upload.h"
#include "vova/envelope/file_io.h"
#include "worker.h"

namespace vova::client {
namespace {

ClientError changed_while_sealed() {
  return ClientError::invalid_input("the file changed while it was being uploaded");
}

}  // namespace

ClientResult<SealedBlob> seal_and_upload(Client& client, const FileSeal& seal,
                                         const std::filesystem::path& temp, std::string_view purpose) {
  auto file = FileWriter::create(temp);
  if (!file) return std::unexpected(file.error());

  FileGrowth growth;
  std::atomic<bool> stop{false};
  GrowingFileSink sink(*file, growth, stop);
  // The sealing works on the seal's own copies of keys and metadata, never on the client,
  // which the upload uses meanwhile.
  const auto seal_all = [&]() -> ClientResult<SealSummary> {
    auto sealed = seal.seal_into(sink);
    if (sealed) {
      if (auto closed = file->close(); !closed) sealed = std::unexpected(ClientError(closed.error()));
    }
    growth.ended(sealed.has_value());
    return sealed;
  };
  std::optional<ClientResult<SealSummary>> sealed;
  // The upload waits for what the sealing writes, so the sealing needs a thread of its own;
  // without one the file is sealed whole first.
  auto sealing = start_beside(seal_all);
  if (!sealing) {
    sealed.emplace(seal_all());
    if (!*sealed) {
      remove_quietly(temp);
      return std::unexpected(sealed->error());
    }
  }
  const auto wait_for_seal = [&]() -> const ClientResult<SealSummary>& {
    if (!sealed) sealed.emplace(sealing->get());
    return *sealed;
  };

  const uint64_t announced = seal.sealed_length();
  const BlobSource blob{
      .path = temp,
      .size = announced,
      .open = [&]() -> ClientResult<std::unique_ptr<ByteSource>> {
        return std::make_unique<GrowingFileReader>(temp, growth);
      },
      .finished = [&]() -> ClientResult<void> {
        const ClientResult<SealSummary>& done = wait_for_seal();
        if (!done) return std::unexpected(done.error());
        if (done->ciphertext_len != announced) return std::unexpected(changed_while_sealed());
        return {};
      }};
  auto uploaded = upload_blob_source(client, std::nullopt, blob, purpose, std::nullopt, {});
  // An upload that ended early stops the sealing at its next write.
  stop = true;
  const ClientResult<SealSummary> done = wait_for_seal();
  remove_quietly(temp);
  if (!uploaded) {
    // The cause is reported: a sealing that failed by itself (the upload then met the end of
    // a failed file), or a file that shrank while it was read; otherwise the upload's error.
    if (!done && !sink.stopped()) return std::unexpected(done.error());
    if (done && done->ciphertext_len != announced) return std::unexpected(changed_while_sealed());
    return std::unexpected(uploaded.error());
  }
  return SealedBlob{std::move(*uploaded), *done};
}

}  // namespace vova::client
