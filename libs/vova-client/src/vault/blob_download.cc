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

// A blob lies at one address per part of its upload. An upload cuts parts of 8 MiB, so a
// blob of at most `max_bytes` needs no more addresses than such parts, and one more (an
// empty blob's, or a last part the server cut anew); a longer list could hold the account
// for as long as its addresses take to fail.
uint64_t most_addresses(uint64_t max_bytes) {
  return max_bytes / kBlobPartSize + (max_bytes % kBlobPartSize != 0 ? 1 : 0) + 1;
}

ClientError larger_than_announced() {
  return ClientError::invalid_input("the download is larger than its announced size");
}

enum class Opening { kTruncate, kAppend };

IoResult<FileWriter> open_destination(const std::filesystem::path& path, Opening opening) {
  if (opening == Opening::kTruncate) return FileWriter::create(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  return FileWriter(fd);
}

// One reply body passed on to a sink as it arrives; a status outside 200..299 passes on
// nothing.
class BodyReplyStream : public ReplyStream {
 public:
  // `written`: the bytes the sink already holds from before; `size_hint`: the whole size
  // for the progress, when known.
  // `limit`: the most bytes the sink may hold in the end.
  BodyReplyStream(uint64_t written, uint64_t size_hint, uint64_t limit, const BlobProgress& progress)
      : written_(written), size_hint_(size_hint), limit_(limit), progress_(progress) {}

  bool begin(uint16_t status, std::optional<uint64_t>) override {
    if (is_success_status(status)) return true;
    failure_ = ClientError::server(status, "download_failed");
    return false;
  }

  bool write(std::span<const char> piece) override {
    if (piece.size() > limit_ - std::min(written_, limit_)) {
      failure_ = larger_than_announced();
      return false;
    }
    CountingWriter out(sink());
    auto wrote = out.write_all(ByteView(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()));
    if (!wrote) return fail(wrote.error());
    written_ += piece.size();
    if (progress_) progress_(written_, std::max(written_, size_hint_));
    return true;
  }

  const std::optional<ClientError>& failure() const { return failure_; }
  uint64_t written() const { return written_; }

 protected:
  virtual ByteSink& sink() = 0;

  bool fail(const IoError& error) {
    failure_ = ClientError(error);
    return false;
  }

  uint64_t written_;
  uint64_t size_hint_;
  uint64_t limit_;
  std::optional<ClientError> failure_;

 private:
  const BlobProgress& progress_;
};

// A reply body into any sink the caller holds.
class SinkReplyStream final : public BodyReplyStream {
 public:
  SinkReplyStream(ByteSink& sink, uint64_t written, uint64_t size_hint, uint64_t limit,
                  const BlobProgress& progress)
      : BodyReplyStream(written, size_hint, limit, progress), sink_(sink) {}

 private:
  ByteSink& sink() override { return sink_; }
  ByteSink& sink_;
};

// A reply body into the destination file. For a continued download the file is opened only
// once the status is known, so that a refused reply leaves it untouched.
class FileReplyStream final : public BodyReplyStream {
 public:
  // `offset`: the bytes kept from before (the file is opened here anew).
  FileReplyStream(const std::filesystem::path& path, std::optional<FileWriter>& file, uint64_t offset,
                  uint64_t limit, const BlobProgress& progress)
      : BodyReplyStream(offset, 0, limit, progress), path_(path), file_(file) {}

  bool begin(uint16_t status, std::optional<uint64_t> content_length) override {
    if (!BodyReplyStream::begin(status, content_length)) return false;
    // Only a 206 continues the file; a whole blob after the kept bytes would corrupt it.
    const bool append = status == kPartialContent;
    if (!append) written_ = 0;
    size_hint_ = written_ + content_length.value_or(0);
    auto opened = open_destination(path_, append ? Opening::kAppend : Opening::kTruncate);
    if (!opened) return fail(opened.error());
    file_.emplace(std::move(*opened));
    return true;
  }

 private:
  ByteSink& sink() override { return *file_; }

  const std::filesystem::path& path_;
  std::optional<FileWriter>& file_;
};

// Sends the request with its reply into `stream`; the stream's own reason wins over the
// transport's text for an aborted transfer.
ClientResult<void> fetch(Client& client, HttpRequest request, BodyReplyStream& stream, bool direct) {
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

// The addresses a reply hands out, each checked before the first is fetched: a file:// or
// ftp:// address from a confused or hostile server is never followed.
ClientResult<std::vector<std::string>> checked_addresses(const nlohmann::json& reply,
                                                         uint64_t max_bytes) {
  std::vector<std::string> addresses;
  auto urls = reply.find("urls");
  if (urls != reply.end() && urls->is_array()) {
    for (const nlohmann::json& entry : *urls) {
      if (!entry.is_string()) return std::unexpected(ClientError::network("url"));
      addresses.push_back(entry.get<std::string>());
    }
  }
  if (addresses.size() > most_addresses(max_bytes)) {
    return std::unexpected(ClientError::network("too many download addresses"));
  }
  if (!std::all_of(addresses.begin(), addresses.end(), is_http_address)) {
    return std::unexpected(ClientError::network("unsupported download address"));
  }
  return addresses;
}

// The addresses' contents, concatenated in order, into `sink`.
ClientResult<uint64_t> download_from_addresses(Client& client, const nlohmann::json& reply,
                                               const std::vector<std::string>& addresses, ByteSink& sink,
                                               uint64_t limit, const BlobProgress& progress) {
  auto size = reply.find("size");
  const uint64_t size_hint = size != reply.end() && size->is_number_unsigned() ? size->get<uint64_t>() : 0;
  uint64_t written = 0;
  for (const std::string& address : addresses) {
    SinkReplyStream stream(sink, written, size_hint, limit, progress);
    HttpRequest request{.method = HttpMethod::kGet, .url = address, .headers = {},
                        .content_type = {}, .body = {}};
    if (auto fetched = fetch(client, std::move(request), stream, true); !fetched) {
      return std::unexpected(fetched.error());
    }
    written = stream.written();
  }
  return written;
}

HttpRequest content_request(std::string_view blob_id) {
  return HttpRequest{.method = HttpMethod::kGet,
                     .url = "/blobs/" + path_segment(blob_id) + "/content",
                     .headers = {}, .content_type = {}, .body = {}};
}

ClientResult<uint64_t> download_through_api(Client& client, std::string_view blob_id,
                                            const std::filesystem::path& destination, uint64_t limit,
                                            const BlobProgress& progress) {
  std::error_code error;
  const bool exists = std::filesystem::exists(destination, error);
  const uint64_t offset = exists ? std::filesystem::file_size(destination, error) : 0;
  if (error) return std::unexpected(error);
  HttpRequest request = content_request(blob_id);
  if (offset > 0) request.headers.push_back(secret_text("Range: bytes=" + std::to_string(offset) + "-"));
  std::optional<FileWriter> file;
  FileReplyStream stream(destination, file, offset, limit, progress);
  if (auto fetched = fetch(client, std::move(request), stream, false); !fetched) {
    return std::unexpected(fetched.error());
  }
  if (auto done = finish(file); !done) return std::unexpected(done.error());
  return stream.written();
}

// The server's answer to where the blob lies: present with its addresses in address mode.
ClientResult<std::optional<nlohmann::json>> blob_addresses(Client& client, std::string_view blob_id) {
  if (auto session = client.ensure_session(); !session) return std::unexpected(session.error());
  auto reply = client.api().get_json("/blobs/" + path_segment(blob_id) + "/urls");
  if (!reply) return std::unexpected(reply.error());
  auto direct = reply->is_object() ? reply->find("direct") : reply->end();
  if (reply->is_object() && direct != reply->end() && *direct == true) return std::move(*reply);
  return std::nullopt;
}

}  // namespace

ClientResult<uint64_t> download_blob(Client& client, std::string_view blob_id,
                                     const std::filesystem::path& destination,
                                     const BlobProgress& progress, uint64_t max_bytes) {
  auto addresses = blob_addresses(client, blob_id);
  if (!addresses) return std::unexpected(addresses.error());
  auto written = [&]() -> ClientResult<uint64_t> {
    if (!*addresses) return download_through_api(client, blob_id, destination, max_bytes, progress);
    auto checked = checked_addresses(**addresses, max_bytes);
    if (!checked) return std::unexpected(checked.error());
    auto created = FileWriter::create(destination);
    if (!created) return std::unexpected(created.error());
    std::optional<FileWriter> file(std::move(*created));
    auto fetched = download_from_addresses(client, **addresses, *checked, *file, max_bytes, progress);
    if (!fetched) return fetched;
    if (auto done = finish(file); !done) return std::unexpected(done.error());
    return fetched;
  }();
  // Bytes beyond what was announced are no blob worth continuing later.
  if (!written && written.error() == larger_than_announced()) {
    std::error_code ignored;
    std::filesystem::remove(destination, ignored);
  }
  return written;
}

ClientResult<uint64_t> download_blob_to(Client& client, std::string_view blob_id, ByteSink& sink,
                                        const BlobProgress& progress, uint64_t max_bytes) {
  auto addresses = blob_addresses(client, blob_id);
  if (!addresses) return std::unexpected(addresses.error());
  auto written = [&]() -> ClientResult<uint64_t> {
    if (*addresses) {
      auto checked = checked_addresses(**addresses, max_bytes);
      if (!checked) return std::unexpected(checked.error());
      return download_from_addresses(client, **addresses, *checked, sink, max_bytes, progress);
    }
    SinkReplyStream stream(sink, 0, 0, max_bytes, progress);
    if (auto fetched = fetch(client, content_request(blob_id), stream, false); !fetched) {
      return std::unexpected(fetched.error());
    }
    return stream.written();
  }();
  if (!written) return written;
  if (auto flushed = sink.flush(); !flushed) return std::unexpected(ClientError(flushed.error()));
  return written;
}

}  // namespace vova::client
