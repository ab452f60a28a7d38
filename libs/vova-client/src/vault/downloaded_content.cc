#include "downloaded_content.h"

#include <atomic>
#include <cerrno>
#include <optional>

#include "identity/hex_text.h"
#include "rewindable_source.h"
#include "vova/client/keystore/client_checks.h"
#include "vova/client/keystore/own_keys.h"
#include "vova/client/vault/blob_download.h"
#include "vova/client/vault/decrypt_to_file.h"
#include "vova/envelope/pipe.h"
#include "vova/envelope/seal.h"
#include "worker.h"

namespace vova::client {
namespace {

// The pipe's end of data counts as the end of the envelope only when the download completed:
// after a failed one it is an error, so that an envelope whose bytes had all arrived before
// the failure is still not taken.
class DownloadedSource final : public ByteSource {
 public:
  DownloadedSource(ChannelReader& pipe, const std::atomic<bool>& complete)
      : pipe_(pipe), complete_(complete) {}

  IoResult<size_t> read(MutableByteView out) override {
    auto n = pipe_.read(out);
    if (n && *n == 0 && !out.empty() && !complete_.load()) {
      return std::unexpected(IoError{"the download failed"});
    }
    return n;
  }

 private:
  ChannelReader& pipe_;
  const std::atomic<bool>& complete_;
};

// Gathers the transport's small pieces (16 KiB) into blocks before they enter the pipe, so
// that the opening takes a block per wake-up instead of a piece.
class GatheringSink final : public ByteSink {
 public:
  static constexpr size_t kBlock = size_t{512} << 10;

  explicit GatheringSink(ByteSink& pipe) : pipe_(pipe) { block_.reserve(kBlock); }

  IoResult<size_t> write(ByteView bytes) override {
    block_.insert(block_.end(), bytes.begin(), bytes.end());
    if (block_.size() >= kBlock) {
      if (auto passed = pass_on(); !passed) return std::unexpected(passed.error());
    }
    return bytes.size();
  }

  IoResult<void> flush() override {
    if (auto passed = pass_on(); !passed) return passed;
    return pipe_.flush();
  }

 private:
  IoResult<void> pass_on() {
    CountingWriter out(pipe_);
    auto wrote = out.write_all(block_);
    block_.clear();
    return wrote;
  }

  ByteSink& pipe_;
  Bytes block_;
};

// The content must be the envelope the metadata names before it is decrypted.
ClientResult<uint64_t> open_arriving(const Client& client, ByteSource& arriving,
                                     const std::filesystem::path& destination, const CloudMeta& meta,
                                     const SignerLookup& signers) {
  RewindableSource content(arriving);
  auto header = read_header(content, client.accepted_suites());
  if (!header) return std::unexpected(header.error());
  if (lower_hex(header->prefix.envelope_id) != meta.object_id) {
    return std::unexpected(ClientError::invalid_input("vault content does not match its metadata"));
  }
  auto key = own_kem_key_for(client, header->recipient_fingerprints());
  if (!key) return std::unexpected(key.error());
  content.rewind();
  auto opened = decrypt_to_file(client, content, destination, key->key, signers);
  if (!opened) return std::unexpected(opened.error());
  return opened->plaintext_len;
}

}  // namespace

ClientResult<uint64_t> download_and_open(Client& client, const std::string& blob_id,
                                         const std::filesystem::path& destination, const CloudMeta& meta,
                                         const SignerLookup& signers) {
  auto [writer_end, reader_end] = byte_pipe();
  std::optional<ChannelWriter> writer(std::move(writer_end));
  std::optional<ChannelReader> reader(std::move(reader_end));
  std::atomic<bool> complete{false};
  // The worker reads only the client's keys, suites and state; the download here touches
  // only its transport. The worker closes its end when it stops, so that a download it no
  // longer reads from fails instead of waiting.
  const Client& keys = client;
  std::atomic<bool> opening_ended{false};
  auto opening = start_beside([&]() {
    DownloadedSource arriving(*reader, complete);
    auto opened = open_arriving(keys, arriving, destination, meta, signers);
    opening_ended = true;
    reader.reset();
    return opened;
  });
  // The opening must run beside the download, which would otherwise fill the pipe and wait.
  if (!opening) return std::unexpected(ClientError::io_from_errno(EAGAIN));
  GatheringSink blocks(*writer);
  // The metadata announces the plaintext size; the account's devices are the recipients.
  const uint64_t longest = longest_envelope_length(meta.size, kMaxRecipients);
  auto fetched = download_blob_to(client, blob_id, blocks, {}, longest);
  // The opening can have ended before the download only by itself: the pipe closes for it
  // only below.
  const bool opening_ended_first = opening_ended.load();
  complete = fetched.has_value();
  writer.reset();
  auto opened = opening->get();
  if (!opened && (opening_ended_first || fetched)) return std::unexpected(opened.error());
  if (!fetched) return std::unexpected(fetched.error());
  return opened;
}

}  // namespace vova::client
