// Blob storage: a blob is created with its size and part size, filled part by part
// (through the API with the token, or in direct mode at addresses of this server that
// carry no token) and completed with the SHA-384 over the SHA-384 of every part, which
// must match what arrived. Only complete blobs are handed out. Part bodies are streamed
// into the blob's file and hashed as they arrive, and downloads are read from that file a
// block at a time: a blob is never held in memory, and its bodies never enter the request
// log.
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "block_pipeline.h"
#include "service_state.h"
#include "vova/crypto/hash.h"

namespace vova::test_server {
namespace {

constexpr const char* kBlob = "([^/]+)";
constexpr const char* kPart = "([0-9]{1,9})";
// Bytes gathered before each hash update and file write, and read for each piece of a
// download.
constexpr size_t kBlock = size_t{1} << 20;

std::string hex_of(ByteView bytes) {
  std::string out;
  constexpr std::string_view kDigits = "0123456789abcdef";
  for (uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xf];
  }
  return out;
}

// SHA-384 absorbed piece by piece, for a part that is never whole in memory.
class PartHasher {
 public:
  PartHasher() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha384(), nullptr); }
  PartHasher(const PartHasher&) = delete;
  PartHasher& operator=(const PartHasher&) = delete;
  ~PartHasher() { EVP_MD_CTX_free(ctx_); }
  void add(ByteView bytes) { EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()); }
  Digest48 finish() {
    Digest48 digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_, digest.data(), &length);
    return digest;
  }

 private:
  EVP_MD_CTX* ctx_;
};

// The blob of an address, or 404 answered and nullptr. Through the API it must also be
// the requesting account's own (when `account` is given).
ServiceState::Blob* find_blob(ServiceState& state, const std::string& id, httplib::Response& res,
                              const ServiceAccount* account) {
  auto found = state.blobs.find(id);
  if (found == state.blobs.end() || (account != nullptr && found->second.account_id != account->id)) {
    reply_error(res, 404, "no such blob");
    return nullptr;
  }
  return &found->second;
}

std::string part_address(const ServiceState& state, const std::string& id, uint64_t n) {
  return state.server.origin() + "/blob-store/" + id + "/parts/" + std::to_string(n);
}

// The forced address list with "{blob}" in its texts replaced by the blob's id.
nlohmann::json forced_urls(const ServiceState& state, const std::string& id) {
  nlohmann::json urls = *state.forced_blob_urls;
  if (!urls.is_array()) return urls;
  for (nlohmann::json& url : urls) {
    if (!url.is_string()) continue;
    std::string text = url.get<std::string>();
    if (size_t at = text.find("{blob}"); at != std::string::npos) text.replace(at, 6, id);
    url = text;
  }
  return urls;
}

// Reads a refused body to its end, so that the connection can carry the next request.
void discard(const httplib::ContentReader& read) {
  read([](const char*, size_t) { return true; });
}

struct PartTarget {
  std::string blob_id;
  uint64_t n = 0;
  uint64_t offset = 0;
  uint64_t length = 0;
};

// Checks a part under the lock and marks it as on its way in, forgetting any earlier copy
// (its bytes are about to be overwritten); otherwise answers.
std::optional<PartTarget> claim_part(ServiceState& state, const std::string& id, ServiceState::Blob& blob,
                                     uint64_t n, httplib::Response& res) {
  if (blob.complete) {
    reply_error(res, 409, "blob complete");
  } else if (n >= blob.part_count()) {
    reply_error(res, 400, "bad part");
  } else if (state.failing_part == n) {
    reply_error(res, 500, "part lost");
  } else if (!blob.receiving.insert(n).second) {
    reply_error(res, 409, "part on its way in");
  } else {
    blob.parts.erase(n);
    state.changed(StatePart::kBlobs, id);
    return PartTarget{id, n, n * blob.part_size, blob.part_length(n)};
  }
  return std::nullopt;
}

// Streams the body into the blob's file at the part's place without the lock, hashing and
// writing each block on worker threads while the next one arrives; the part counts as
// received only when exactly its length arrived.
void receive_part(ServiceState& state, const PartTarget& part, const httplib::ContentReader& read,
                  httplib::Response& res) {
  auto file = state.blob_files.open_for_writing(part.blob_id);
  std::optional<std::string> failed;
  if (!file) failed = file.error();
  PartHasher hasher;
  uint64_t written = 0;
  // `failed` and `written` belong to the writing stage until the pipeline has finished.
  const auto write_block = [&](ByteView block) {
    if (failed) return;
    if (auto done = file->write_at(part.offset + written, block); !done) failed = done.error();
    written += block.size();
  };
  uint64_t received = 0;
  bool whole = false;
  if (failed) {
    discard(read);
  } else {
    BlockPipeline pipeline(kBlock, {[&](ByteView block) { hasher.add(block); }, write_block});
    whole = read([&](const char* data, size_t n) {
      received += n;
      // Past the part's end the rest is only drained.
      if (received <= part.length) pipeline.append(data, n);
      return true;
    });
    pipeline.finish();
  }

  std::lock_guard lock(state.mutex);
  ServiceState::Blob& blob = state.blobs.at(part.blob_id);  // blobs are never removed
  blob.receiving.erase(part.n);
  if (failed) return reply_error(res, 500, "part not stored: " + *failed);
  if (!whole || received != part.length) return reply_error(res, 400, "bad part");
  blob.parts[part.n] = hasher.finish();
  state.changed(StatePart::kBlobs, part.blob_id);
  reply_json(res, 200, {{"received", part.n}});
}

// The part a PUT names, checked and claimed; through the API only with the owner's token
// and as an octet stream. Otherwise answers and gives none.
std::optional<PartTarget> part_of_request(ServiceState& state, const httplib::Request& req,
                                          httplib::Response& res, bool through_api) {
  std::lock_guard lock(state.mutex);
  const ServiceAccount* account = nullptr;
  if (through_api && (account = state.authorized_account(req, res)) == nullptr) return std::nullopt;
  ServiceState::Blob* blob = find_blob(state, req.matches[1], res, account);
  if (blob == nullptr) return std::nullopt;
  if (through_api && req.get_header_value("Content-Type") != "application/octet-stream") {
    reply_error(res, 400, "octet stream expected");
    return std::nullopt;
  }
  return claim_part(state, req.matches[1], *blob, std::stoull(req.matches[2]), res);
}

// Claimed under the lock and received without it, so that other requests go on while the
// body arrives.
void put_part(ServiceState& state, const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader& read, bool through_api) {
  auto part = part_of_request(state, req, res, through_api);
  if (!part) return discard(read);
  receive_part(state, *part, read, res);
}

// The bytes of a complete blob from `from` up to `to`, read from its file one block at a
// time as the connection takes them.
void serve_bytes(ServiceState& state, const std::string& id, uint64_t from, uint64_t to,
                 httplib::Response& res) {
  auto file = state.blob_files.open_for_reading(id);
  if (!file) return reply_error(res, 500, file.error());
  auto source = std::make_shared<BlobFile>(std::move(*file));
  auto block = std::make_shared<Bytes>();
  // Sent chunked, so that the library applies no range of its own: the bytes from `from`
  // are what the client gets.
  res.set_chunked_content_provider("application/octet-stream",
                                   [source, block, from, to](size_t offset, httplib::DataSink& sink) {
    const uint64_t at = from + offset;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(to - at, kBlock));
    if (n > 0) {
      block->resize(n);
      if (!source->read_at(at, *block) || !sink.write(reinterpret_cast<const char*>(block->data()), n)) {
        return false;
      }
    }
    if (at + n == to) sink.done();
    return true;
  });
}

// The digest chain of the parts held, or none when a part is missing.
std::optional<Bytes> digest_chain(const ServiceState::Blob& blob) {
  Bytes chain;
  for (uint64_t n = 0; n < blob.part_count(); ++n) {
    auto part = blob.parts.find(n);
    if (part == blob.parts.end()) return std::nullopt;
    chain.insert(chain.end(), part->second.begin(), part->second.end());
  }
  return chain;
}

// In direct mode the client also lists each part's digest; they must be the parts held.
bool parts_listed_match(const nlohmann::json& listed, const Bytes& chain) {
  if (!listed.is_array() || listed.size() * 48 != chain.size()) return false;
  for (size_t n = 0; n < listed.size(); ++n) {
    const nlohmann::json& entry = listed[n];
    if (!entry.is_object() || entry.value("n", uint64_t{~0ull}) != n ||
        entry.value("sha384", std::string()) != hex_of(ByteView(chain.data() + n * 48, 48))) {
      return false;
    }
  }
  return true;
}

// "bytes=N-" as N; none for any other form.
std::optional<uint64_t> range_start(const httplib::Request& req) {
  const std::string range = req.get_header_value("Range");
  constexpr std::string_view kPrefix = "bytes=";
  if (!range.starts_with(kPrefix) || !range.ends_with('-')) return std::nullopt;
  const std::string digits = range.substr(kPrefix.size(), range.size() - kPrefix.size() - 1);
  if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoull(digits);
}

void add_creation_routes(ServiceState& state) {
  state.server.route("POST", "/api/v1/blobs", [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    ServiceAccount* account = state.authorized_account(req, res);
    if (account == nullptr) return;
    auto body = json_body(req, res);
    if (!body) return;
    auto size = body->find("size");
    auto part_size = body->find("part_size");
    if (!body->is_object() || !body->contains("purpose") || size == body->end() ||
        !size->is_number_unsigned() || part_size == body->end() || !part_size->is_number_unsigned() ||
        *part_size == 0) {
      return reply_error(res, 400, "purpose, size and part_size required");
    }
    // A blob larger than the quota could never be kept (answered as a full vault is, so
    // that the client says so), and a larger part never be sent.
    if (static_cast<uint64_t>(*size) > static_cast<uint64_t>(std::max<int64_t>(state.vault_quota, 0))) {
      return reply_error(res, 507, "vault full");
    }
    if (static_cast<uint64_t>(*part_size) > kMaxRequestBodyBytes) {
      return reply_error(res, 400, "part_size too large");
    }
    const std::string id = random_text(16);
    if (auto made = state.blob_files.create(id); !made) return reply_error(res, 500, made.error());
    ServiceState::Blob& blob = state.blobs[id];
    blob = {account->id, static_cast<uint64_t>(*size), static_cast<uint64_t>(*part_size), {}, false, {}};
    state.changed(StatePart::kBlobs, id);
    nlohmann::json urls = nlohmann::json::array();
    if (state.blob_direct) {
      for (uint64_t n = 0; n < blob.part_count(); ++n) urls.push_back(part_address(state, id, n));
    }
    if (state.forced_blob_urls) urls = forced_urls(state, id);
    reply_json(res, 200, {{"blob_id", id}, {"direct", state.blob_direct}, {"upload_urls", urls}});
  });

  state.server.route("GET", std::string("/api/v1/blobs/") + kBlob, [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    ServiceAccount* account = state.authorized_account(req, res);
    if (account == nullptr) return;
    ServiceState::Blob* blob = find_blob(state, req.matches[1], res, account);
    if (blob == nullptr) return;
    nlohmann::json received = nlohmann::json::array();
    for (const auto& [n, bytes] : blob->parts) received.push_back(n);
    reply_json(res, 200, {{"parts_received", received}, {"complete", blob->complete}});
  });

  state.server.route("POST", std::string("/api/v1/blobs/") + kBlob + "/complete",
                     [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    ServiceAccount* account = state.authorized_account(req, res);
    if (account == nullptr) return;
    ServiceState::Blob* blob = find_blob(state, req.matches[1], res, account);
    if (blob == nullptr) return;
    auto body = json_body(req, res);
    if (!body) return;
    auto chain = digest_chain(*blob);
    if (!chain) return reply_error(res, 400, "missing parts");
    if (!body->is_object() || body->value("parts_digest", std::string()) != hex_of(sha384(*chain))) {
      return reply_error(res, 400, "digest mismatch");
    }
    if (state.blob_direct && !parts_listed_match(body->value("parts", nlohmann::json()), *chain)) {
      return reply_error(res, 400, "digest mismatch");
    }
    blob->complete = true;
    state.changed(StatePart::kBlobs, req.matches[1]);
    reply_json(res, 200, {{"blob_id", req.matches[1]}, {"size", blob->size}});
  });
}

void add_part_routes(ServiceState& state) {
  state.server.route_reading("PUT", std::string("/api/v1/blobs/") + kBlob + "/parts/" + kPart,
                             [&state](const auto& req, auto& res, const auto& read) {
    put_part(state, req, res, read, true);
  });

  // Direct addresses: whoever holds the address may use it, so they carry no token.
  state.server.route_reading("PUT", std::string("/blob-store/") + kBlob + "/parts/" + kPart,
                             [&state](const auto& req, auto& res, const auto& read) {
    put_part(state, req, res, read, false);
  });

  state.server.route("GET", std::string("/blob-store/") + kBlob + "/parts/" + kPart,
                     [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    ServiceState::Blob* blob = find_blob(state, req.matches[1], res, nullptr);
    if (blob == nullptr) return;
    const uint64_t n = std::stoull(req.matches[2]);
    if (!blob->complete || !blob->parts.contains(n)) return reply_error(res, 404, "no such part");
    res.status = 200;
    serve_bytes(state, req.matches[1], n * blob->part_size, n * blob->part_size + blob->part_length(n), res);
  });
}

void add_download_routes(ServiceState& state) {
  state.server.route("GET", std::string("/api/v1/blobs/") + kBlob + "/urls",
                     [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    if (state.authorized_account(req, res) == nullptr) return;
    ServiceState::Blob* blob = find_blob(state, req.matches[1], res, nullptr);
    if (blob == nullptr) return;
    if (!blob->complete) return reply_error(res, 409, "blob incomplete");
    nlohmann::json urls = nlohmann::json::array();
    if (state.blob_direct) {
      for (uint64_t n = 0; n < blob->part_count(); ++n) urls.push_back(part_address(state, req.matches[1], n));
    }
    if (state.forced_blob_urls) urls = forced_urls(state, req.matches[1]);
    reply_json(res, 200, {{"direct", state.blob_direct}, {"size", blob->size}, {"urls", urls}});
  });

  state.server.route("GET", std::string("/api/v1/blobs/") + kBlob + "/content",
                     [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    if (state.authorized_account(req, res) == nullptr) return;
    ServiceState::Blob* blob = find_blob(state, req.matches[1], res, nullptr);
    if (blob == nullptr) return;
    if (!blob->complete) return reply_error(res, 409, "blob incomplete");
    const std::optional<uint64_t> start = state.ignore_blob_ranges ? std::nullopt : range_start(req);
    if (start && *start > blob->size) return reply_error(res, 416, "range not satisfiable");
    res.status = start ? 206 : 200;
    if (start) {
      res.set_header("Content-Range", "bytes " + std::to_string(*start) + "-" +
                                          std::to_string(blob->size - 1) + "/" + std::to_string(blob->size));
    }
    serve_bytes(state, req.matches[1], start.value_or(0), blob->size, res);
  });
}

}  // namespace

uint64_t ServiceState::Blob::part_count() const {
  return size / part_size + (size % part_size != 0 ? 1 : 0);
}

uint64_t ServiceState::Blob::part_length(uint64_t n) const {
  return std::min(part_size, size - n * part_size);
}

uint64_t ServiceState::Blob::bytes_held() const {
  uint64_t held = 0;
  for (const auto& [n, digest] : parts) held += part_length(n);
  return held;
}

void add_blob_routes(ServiceState& state) {
  add_creation_routes(state);
  add_part_routes(state);
  add_download_routes(state);
}

void ApiService::set_blob_direct(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->blob_direct = on;
}

void ApiService::force_blob_urls(std::optional<nlohmann::json> urls) {
  std::lock_guard lock(state_->mutex);
  state_->forced_blob_urls = std::move(urls);
}

void ApiService::fail_blob_part(std::optional<uint64_t> n) {
  std::lock_guard lock(state_->mutex);
  state_->failing_part = n;
}

void ApiService::ignore_blob_ranges(bool on) {
  std::lock_guard lock(state_->mutex);
  state_->ignore_blob_ranges = on;
}

std::optional<std::string> ApiService::blob_content(std::string_view blob_id) const {
  std::lock_guard lock(state_->mutex);
  auto found = state_->blobs.find(std::string(blob_id));
  if (found == state_->blobs.end()) return std::nullopt;
  const ServiceState::Blob& blob = found->second;
  auto file = state_->blob_files.open_for_reading(std::string(blob_id));
  if (!file) return std::nullopt;
  std::string content;
  for (const auto& [n, digest] : blob.parts) {
    std::string part(blob.part_length(n), '\0');
    if (!file->read_at(n * blob.part_size, MutableByteView(reinterpret_cast<uint8_t*>(part.data()), part.size()))) {
      return std::nullopt;
    }
    content += part;
  }
  return content;
}

}  // namespace vova::test_server
