#include "sealing_upload.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>

#include "vova/client/vault/blob_upload.h"
#include "vova/envelope/pipe.h"
#include "worker.h"

namespace vova::client {
namespace {

ClientError changed_while_sealed() {
  return ClientError::invalid_input("the file changed while it was being uploaded");
}

// The upload's view of the pipe, which stays with the caller: the caller closes it once the
// upload has returned, and tells by then whether the sealing had already ended.
class PipeView final : public ByteSource {
 public:
  explicit PipeView(ChannelReader& pipe) : pipe_(pipe) {}
  IoResult<size_t> read(MutableByteView out) override { return pipe_.read(out); }

 private:
  ChannelReader& pipe_;
};

}  // namespace

ClientResult<SealedBlob> seal_and_upload(Client& client, const FileSeal& seal, std::string_view purpose) {
  auto [writer_end, reader_end] = byte_pipe();
  std::optional<ChannelReader> reader(std::move(reader_end));
  // The sealing works on the seal's own copies of keys and metadata, never on the client,
  // which the upload uses meanwhile. Its end of the pipe closes when it stops, so that the
  // upload then meets the end of data.
  std::atomic<bool> sealing_ended{false};
  auto sealing = start_beside([&, writer = std::make_shared<ChannelWriter>(std::move(writer_end))]() mutable {
    auto sealed = seal.seal_into(*writer);
    sealing_ended = true;
    writer.reset();
    return sealed;
  });
  // The upload waits for what the sealing writes, so the sealing needs a thread of its own.
  if (!sealing) return std::unexpected(ClientError::io_from_errno(EAGAIN));

  const uint64_t announced = seal.sealed_length();
  const BlobSource blob{
      .path = seal.source(),
      .size = announced,
      .open = [&]() -> ClientResult<std::unique_ptr<ByteSource>> { return std::make_unique<PipeView>(*reader); },
      // Every announced byte has been read: anything more means the file grew.
      .finished = [&]() -> ClientResult<void> {
        uint8_t extra = 0;
        auto more = reader->read(MutableByteView(&extra, 1));
        if (!more) return std::unexpected(ClientError(more.error()));
        if (*more > 0) return std::unexpected(changed_while_sealed());
        return {};
      }};
  auto uploaded = upload_blob_source(client, std::nullopt, blob, purpose, std::nullopt, {});
  // The sealing can have ended before the upload only by itself: the pipe closes for it
  // only here.
  const bool sealing_ended_first = sealing_ended.load();
  reader.reset();
  auto sealed = sealing->get();
  if (!uploaded) {
    if (!sealed && sealing_ended_first) return std::unexpected(sealed.error());
    // A file that shrank ends the sealing early and the upload short of its announced size.
    if (sealed && sealed->ciphertext_len != announced) return std::unexpected(changed_while_sealed());
    return std::unexpected(uploaded.error());
  }
  if (!sealed) return std::unexpected(sealed.error());
  return SealedBlob{std::move(*uploaded), *sealed};
}

}  // namespace vova::client
