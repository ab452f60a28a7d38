#include "vova/client/vault/blob_download.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "vova/client/api/path_segment.h"
#include "vova/client/api/reply_rule.h"
#include "vova/envelope/file_io.h"

namespace vova::client {
namespace {

constexpr uint16_t kPartialContent = 206;

enum class Opening { kTruncate, kAppend };

IoResult<FileWriter> open_destination(const std::filesystem::path& path, Opening opening) {
  if (opening == Opening::kTruncate) return FileWriter::create(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  return FileWriter(fd);
}

// One reply body into the destination file. A status outside 200..299 writes nothing; the
// file is opened only once the status is known, so that such a reply leaves it untouched.
class FileReplyStream final : public ReplyStream {
 public:
  // `offset`: the bytes kept from before (0 when the file is opened here anew); `resumed`:
  // the request asked for the bytes from `offset` on.
  FileReplyStream(const std::filesystem::path& path, std::optional<FileWriter>& file,
                  uint64_t written, uint64_t size_hint, bool resumed, const BlobProgress& progress)
      : path_(path), file_(file), written_(written), size_hint_(size_hint), resumed_(resumed),
        progress_(progress) {}

  bool begin(uint16_t status, std::optional<uint64_t> content_length) override {
    if (!is_success_status(status)) {
      failure_ = ClientError::server(status, "download_failed");
      return false;
    }
    if (resumed_) {
      // Only a 206 continues the file; a whole blob after the kept bytes would corrupt it.
      const bool append = status == kPartialContent;
      if (!append) written_ = 0;
      size_hint_ = written_ + content_length.value_or(0);
      auto opened = open_destination(path_, append ? Opening::kAppend : Opening::kTruncate);
      if (!opened) return fail(opened.error());
      file_.emplace(std::move(*opened));
    }
    return true;
  }

  bool write(std::span<const char> piece) override {
    auto wrote = file_->write(ByteView(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()));
    if (!wrote) return fail(wrote.error());
    written_ += piece.size();
    if (progress_) progress_(written_, std::max(written_, size_hint_));
    return true;
  }

  const std::optional<ClientError>& failure() const { return failure_; }
  uint64_t written() const { return written_; }

 private:
  bool fail(const IoError& error) {
    failure_ = ClientError(error);
    return false;
  }

  const std::filesystem::path& path_;
  std::optional<FileWriter>& file_;
  uint64_t written_;
  uint64_t size_hint_;
  bool resumed_;
  const BlobProgress& progress_;
  std::optional<ClientError> failure_;
};

// Sends the request with its reply into `stream`; the stream's own reason wins over the
// transport's text for an aborted transfer.
ClientResult<void> fetch(Client& client, HttpRequest request, FileReplyStream& stream, bool direct) {
  request.reply_stream = &stream;
  auto reply = direct ? client.api().transport().send_direct(request)
                      : client.api().transport().send_api_request(std::move(request));
  if (stream.failure()) return std::unexpected(*stream.failure());
  if (!reply) return std::unexpected(ClientError(reply.error()));
  return {};
}

ClientResult<void> finish(std::optional<FileWriter>& file) {
  if (!file) return {};
  if (auto flushed = file->flush(); !flushed) return std::unexpected(flushed.error());
  if (auto closed = file->close(); !closed) return std::unexpected(closed.error());
  return {};
}

ClientResult<uint64_t> download_from_addresses(Client& client, const nlohmann::json& reply,
                                               const std::filesystem::path& destination,
                                               const BlobProgress& progress) {
  auto size = reply.find("size");
  const uint64_t size_hint = size != reply.end() && size->is_number_unsigned() ? size->get<uint64_t>() : 0;
  std::vector<std::string> addresses;
  auto urls = reply.find("urls");
  if (urls != reply.end() && urls->is_array()) {
    for (const nlohmann::json& entry : *urls) {
      if (!entry.is_string()) return std::unexpected(ClientError::network("url"));
      addresses.push_back(entry.get<std::string>());
    }
  }
  // Every address is checked before the first is fetched: a file:// or ftp:// address from
  // a confused or hostile server is never followed.
  if (!std::all_of(addresses.begin(), addresses.end(), is_http_address)) {
    return std::unexpected(ClientError::network("unsupported download address"));
  }
  auto created = FileWriter::create(destination);
  if (!created) return std::unexpected(created.error());
  std::optional<FileWriter> file(std::move(*created));
  uint64_t written = 0;
  for (const std::string& address : addresses) {
    FileReplyStream stream(destination, file, written, size_hint, false, progress);
    HttpRequest request{.method = HttpMethod::kGet, .url = address, .headers = {},
                        .content_type = {}, .body = {}};
    if (auto fetched = fetch(client, std::move(request), stream, true); !fetched) {
      return std::unexpected(fetched.error());
    }
    written = stream.written();
  }
  if (auto done = finish(file); !done) return std::unexpected(done.error());
  return written;
}

ClientResult<uint64_t> download_through_api(Client& client, std::string_view blob_id,
                                            const std::filesystem::path& destination,
                                            const BlobProgress& progress) {
  std::error_code error;
  const bool exists = std::filesystem::exists(destination, error);
  const uint64_t offset = exists ? std::filesystem::file_size(destination, error) : 0;
  if (error) return std::unexpected(error);
  HttpRequest request{.method = HttpMethod::kGet,
                      .url = "/blobs/" + path_segment(blob_id) + "/content",
                      .headers = {}, .content_type = {}, .body = {}};
  if (offset > 0) request.headers.push_back(secret_text("Range: bytes=" + std::to_string(offset) + "-"));
  std::optional<FileWriter> file;
  FileReplyStream stream(destination, file, offset, 0, true, progress);
  if (auto fetched = fetch(client, std::move(request), stream, false); !fetched) {
    return std::unexpected(fetched.error());
  }
  if (auto done = finish(file); !done) return std::unexpected(done.error());
  return stream.written();
}

}  // namespace

ClientResult<uint64_t> download_blob(Client& client, std::string_view blob_id,
                                     const std::filesystem::path& destination,
                                     const BlobProgress& progress) {
  if (auto session = client.ensure_session(); !session) return std::unexpected(session.error());
  auto reply = client.api().get_json("/blobs/" + path_segment(blob_id) + "/urls");
  if (!reply) return std::unexpected(reply.error());
  auto direct = reply->is_object() ? reply->find("direct") : reply->end();
  if (reply->is_object() && direct != reply->end() && *direct == true) {
    return download_from_addresses(client, *reply, destination, progress);
  }
  return download_through_api(client, blob_id, destination, progress);
}

}  // namespace vova::client
