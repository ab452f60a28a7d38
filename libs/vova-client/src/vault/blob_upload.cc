/*
 * Uploads a byte source to the server as a blob in fixed-size parts, sent either through the API
 * or, when the server answers in address mode, by PUT to one server-given address per part.
 * upload_blob_source creates the blob or resumes a known one, then records the blob id in the
 * client state under the source path before any part goes out. It then reads, hashes and sends the
 * parts in order while a worker reads and hashes the next part into the other of two buffers.
 * Parts the server already reports as received are hashed but not sent again. The hash of all part
 * digests goes into the completion request, after which the pending record is dropped.
 * upload_blob_parts and upload_blob wrap a filesystem path as such a source.
 */
#include "vova/client/vault/blob_upload.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <future>
#include <set>
#include <system_error>
#include <vector>

#include "identity/hex_text.h"
#include "common/unicode_text.h"
#include "vova/client/api/path_segment.h"
#include "vova/client/api/reply_rule.h"
#include "vova/crypto/hash.h"
#include "vova/envelope/file_io.h"
#include "worker.h"

namespace vova::client {
namespace {

// The blob as the server describes it before any part is sent.
struct BlobTarget {
  // The server's blob id, used in the part and completion paths.
  std::string id;
  // Part numbers the server already holds; only resume_blob fills it, and the send loop skips
  // these parts.
  std::set<uint64_t> received;
  // Indexed by part number: part n goes to the nth address.
  std::optional<std::vector<std::string>> addresses;  // present: address mode
};

// The texts of a reply's "upload_urls", non-texts dropped.
std::vector<std::string> text_entries(const nlohmann::json& list) {
  std::vector<std::string> texts;
  // Non-string entries are dropped rather than refused; check_addresses then catches a list left
  // too short.
  for (const nlohmann::json& entry : list) {
    if (entry.is_string()) texts.push_back(entry.get<std::string>());
  }
  return texts;
}

// Announces size, part size and optional expiry. A reply without a string "blob_id" in an object
// is a network error.
ClientResult<BlobTarget> create_blob(Client& client, std::string_view purpose, uint64_t size,
                                     std::optional<int64_t> expires_in) {
  nlohmann::json body = {{"purpose", purpose},
                         {"size", size},
                         {"part_size", kBlobPartSize},
                         {"expires_in", expires_in ? nlohmann::json(*expires_in) : nlohmann::json()}};
  auto reply = client.api().post_json("/blobs", body);
  if (!reply) return std::unexpected(reply.error());
  auto id = reply->is_object() ? reply->find("blob_id") : reply->end();
  if (!reply->is_object() || id == reply->end() || !id->is_string()) {
    return std::unexpected(ClientError::network("blob id"));
  }
  BlobTarget target{id->get<std::string>(), {}, std::nullopt};
  auto direct = reply->find("direct");
  auto urls = reply->find("upload_urls");
  // `*direct == true` compares against JSON true, so a number or a string in "direct" does not
  // switch on address mode.
  if (direct != reply->end() && *direct == true && urls != reply->end() && urls->is_array()) {
    target.addresses = text_entries(*urls);
  }
  return target;
}

// Asks the server which parts it holds. Unsigned numbers in "parts_received" are kept; anything
// else is ignored. Addresses are never set here, so a resumed upload always sends its parts
// through the API.
ClientResult<BlobTarget> resume_blob(Client& client, const std::string& id) {
  auto reply = client.api().get_json("/blobs/" + path_segment(id));
  if (!reply) return std::unexpected(reply.error());
  BlobTarget target{id, {}, std::nullopt};
  auto parts = reply->is_object() ? reply->find("parts_received") : reply->end();
  if (reply->is_object() && parts != reply->end() && parts->is_array()) {
    for (const nlohmann::json& part : *parts) {
      if (part.is_number_unsigned()) target.received.insert(part.get<uint64_t>());
    }
  }
  return target;
}

// Address mode needs one usable address per part, each http or https: a file:// or ftp://
// address from a confused or hostile server must never be fetched from or written to.
ClientResult<void> check_addresses(const std::vector<std::string>& addresses, uint64_t parts) {
  // Extra addresses are allowed and left unused. With zero parts, any list passes this count.
  if (addresses.size() < parts) return std::unexpected(ClientError::network("too few upload addresses"));
  for (const std::string& address : addresses) {
    // Every listed address is checked, including the unused extras.
    if (!is_http_address(address)) {
      return std::unexpected(ClientError::network("unsupported upload address"));
    }
  }
  return {};
}

// The part bytes as a request body, read straight out of the reused buffer.
BodySource body_of(ByteView bytes) {
  // The lambda holds its own view and its own count of bytes handed out. Each call copies as much
  // as fits. Example: for 10 bytes and a 4-byte room, the calls return 4, 4, 2, then 0 once all is
  // sent.
  return BodySource{bytes.size(), [bytes, sent = size_t{0}](std::span<char> room) mutable {
                      const size_t n = std::min(room.size(), bytes.size() - sent);
                      std::copy_n(bytes.data() + sent, n, room.data());
                      sent += n;
                      return std::optional<size_t>(n);
                    }};
}

// `request` points at the local `body`, so the body must live until the send returns; both paths
// keep it on this frame.
ClientResult<void> send_part(Client& client, const BlobTarget& target, uint64_t n, ByteView bytes) {
  BodySource body = body_of(bytes);
  if (target.addresses) {
    // check_addresses has ensured that index n < parts is within the list.
    HttpRequest request{.method = HttpMethod::kPut, .url = (*target.addresses)[n], .headers = {},
                        .content_type = {}, .body = {}, .body_source = &body};
    auto reply = client.api().transport().send_direct(request);
    if (!reply) return std::unexpected(ClientError(reply.error()));
    // In address mode only the status is judged: any non-success status becomes the server error
    // "upload_failed".
    if (!is_success_status(reply->status)) {
      return std::unexpected(ClientError::server(reply->status, "upload_failed"));
    }
    return {};
  }
  HttpRequest request{.method = HttpMethod::kPut,
                      .url = "/blobs/" + path_segment(target.id) + "/parts/" + std::to_string(n),
                      .headers = {},
                      .content_type = "application/octet-stream",
                      .body = {},
                      .body_source = &body};
  auto reply = client.api().transport().send_api_request(std::move(request));
  if (!reply) return std::unexpected(ClientError(reply.error()));
  // On the API path the reply also goes through json_reply, and its error, if any, is what the
  // caller gets.
  if (auto judged = json_reply(*reply); !judged) return std::unexpected(ClientError(judged.error()));
  return {};
}

// With an id, the mapping is set or overwritten; without one, it is erased. Either way, the result
// of saving the state is returned.
ClientResult<void> record_pending(Client& client, const std::string& key,
                                  const std::optional<std::string>& blob_id) {
  if (blob_id) {
    client.state().pending_uploads[key] = *blob_id;
  } else {
    client.state().pending_uploads.erase(key);
  }
  return save_state(client);
}

}  // namespace

ClientResult<std::string> upload_blob_source(Client& client, std::optional<int64_t> expires_in,
                                             const BlobSource& source, std::string_view purpose,
                                             const std::optional<std::string>& resume,
                                             const BlobProgress& progress) {
  if (auto session = client.ensure_session(); !session) return std::unexpected(session.error());
  const uint64_t size = source.size;
  // Ceiling division: a size of 2 * kBlobPartSize + 1 gives 3 parts, and a size of 0 gives 0
  // parts.
  const uint64_t parts = (size + kBlobPartSize - 1) / kBlobPartSize;

  // Resuming uses the given id as it is; purpose, size and expiry are only sent for a new blob.
  auto target = resume ? resume_blob(client, *resume) : create_blob(client, purpose, size, expires_in);
  if (!target) return std::unexpected(target.error());
  // Addresses are vetted before anything is recorded or read.
  if (target->addresses) {
    if (auto usable = check_addresses(*target->addresses, parts); !usable) {
      return std::unexpected(usable.error());
    }
  }
  // The pending-upload key is the path text made valid UTF-8.
  const std::string key = to_valid_utf8(source.path.string());
  // Recorded before the first part, so an interrupted run leaves the id to resume with.
  if (auto saved = record_pending(client, key, target->id); !saved) return std::unexpected(saved.error());

  auto bytes_in = source.open();
  if (!bytes_in) return std::unexpected(bytes_in.error());
  ByteSource& in = **bytes_in;
  // Two part buffers: while one part is sent, a worker reads and hashes the next into the
  // other, so the disk and the digest never wait for the network nor it for them.
  std::array<Bytes, 2> buffers;
  // Part n always lands in buffers[n % 2]. Example: for 2 * kBlobPartSize + 1 bytes, part 2 is
  // sized min(1, kBlobPartSize) = 1.
  const auto prepare = [&](uint64_t n) -> ClientResult<Digest48> {
    Bytes& buffer = buffers[n % 2];
    // n < parts keeps the subtraction non-negative.
    buffer.resize(static_cast<size_t>(std::min(size - n * kBlobPartSize, kBlobPartSize)));
    auto got = read_full(in, buffer);
    if (!got) return std::unexpected(ClientError(got.error()));
    // The source has become shorter than announced.
    if (*got != buffer.size()) return std::unexpected(ClientError::io_from_errno(EIO));
    return sha384(buffer);
  };
  Bytes chain;
  // 48 bytes per SHA-384 digest, appended in part order.
  chain.reserve(parts * 48);
  nlohmann::json entries = nlohmann::json::array();
  // Declared after what `prepare` touches: an early return waits here for the worker
  // before the buffers and the source go.
  std::future<ClientResult<Digest48>> next;
  // With zero parts, `current` is never read, and the loop body never runs.
  ClientResult<Digest48> current = parts > 0 ? prepare(0) : ClientResult<Digest48>();
  for (uint64_t n = 0; n < parts; ++n) {
    if (!current) return std::unexpected(current.error());
    const Digest48 digest = *current;
    if (n + 1 < parts) {
      // The worker fills buffers[(n + 1) % 2]. That buffer last held part n - 1, which was sent in
      // the previous iteration before this one started.
      next = start_worker([&prepare, n] { return prepare(n + 1); });
    }
    // This view stays valid because the worker for part n + 2 starts only after next.get() in the
    // following iteration.
    const ByteView bytes = buffers[n % 2];
    chain.insert(chain.end(), digest.begin(), digest.end());
    // A part already on the server was still read and hashed above, so the chain covers every
    // part.
    if (!target->received.contains(n)) {
      if (auto sent = send_part(client, *target, n, bytes); !sent) return std::unexpected(sent.error());
    }
    // Per-part digests are only reported in address mode.
    if (target->addresses) entries.push_back({{"n", n}, {"sha384", lower_hex(digest)}});
    // Bytes through the end of part n, capped at the size. Example: for size 2P + 1 with part size
    // P, part 2 reports 2P + 1.
    if (progress) progress(std::min(n * kBlobPartSize + bytes.size(), size), size);
    // A failure of the worker surfaces as `current` and is returned at the top of the next
    // iteration.
    if (n + 1 < parts) current = next.get();
  }
  // The source's own final check runs after every part was read, before the blob is completed.
  if (source.finished) {
    if (auto checked = source.finished(); !checked) return std::unexpected(checked.error());
  }

  // parts_digest is SHA-384 over the concatenated part digests; with zero parts it is the hash of
  // nothing.
  nlohmann::json completion = {{"parts_digest", lower_hex(sha384(chain))}};
  if (target->addresses) completion["parts"] = std::move(entries);
  auto completed = client.api().post_json("/blobs/" + path_segment(target->id) + "/complete", completion);
  if (!completed) return std::unexpected(completed.error());
  // The pending record is dropped only after the server accepted completion.
  if (auto saved = record_pending(client, key, std::nullopt); !saved) return std::unexpected(saved.error());
  return target->id;
}

ClientResult<std::string> upload_blob_parts(Client& client, std::optional<int64_t> expires_in,
                                            const std::filesystem::path& path,
                                            std::string_view purpose,
                                            const std::optional<std::string>& resume,
                                            const BlobProgress& progress) {
  if (auto session = client.ensure_session(); !session) return std::unexpected(session.error());
  std::error_code error;
  // A size error ends the upload before any request is made.
  const uint64_t size = std::filesystem::file_size(path, error);
  if (error) return std::unexpected(error);
  const BlobSource source{
      .path = path,
      .size = size,
      .open = [&path]() -> ClientResult<std::unique_ptr<ByteSource>> {
        auto file = FileReader::open(path);
        if (!file) return std::unexpected(ClientError(file.error()));
        return std::make_unique<FileReader>(std::move(*file));
      },
      .finished = {}};
  return upload_blob_source(client, expires_in, source, purpose, resume, progress);
}

ClientResult<std::string> upload_blob(Client& client, const std::filesystem::path& path,
                                      std::string_view purpose,
                                      const std::optional<std::string>& resume,
                                      const BlobProgress& progress) {
  // Blobs uploaded this way carry no expiry.
  return upload_blob_parts(client, std::nullopt, path, purpose, resume, progress);
}

}  // namespace vova::client
