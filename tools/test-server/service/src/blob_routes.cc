// Blob storage: a blob is created with its size and part size, filled part by part
// (through the API with the token, or in direct mode at addresses of this server that
// carry no token) and completed with the SHA-384 over the SHA-384 of every part, which
// must match what arrived. Only complete blobs are handed out.
#include <memory>

#include "service_state.h"
#include "vova/crypto/hash.h"

namespace vova::test_server {
namespace {

constexpr const char* kBlob = "([^/]+)";
constexpr const char* kPart = "([0-9]{1,9})";

std::string hex_of(ByteView bytes) {
  std::string out;
  constexpr std::string_view kDigits = "0123456789abcdef";
  for (uint8_t byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xf];
  }
  return out;
}

ByteView view_of(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

uint64_t part_count(const ServiceState::Blob& blob) {
  return (blob.size + blob.part_size - 1) / blob.part_size;
}

uint64_t expected_part_length(const ServiceState::Blob& blob, uint64_t n) {
  return std::min(blob.part_size, blob.size - n * blob.part_size);
}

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

void store_part(ServiceState& state, ServiceState::Blob& blob, uint64_t n, const std::string& bytes,
                httplib::Response& res) {
  if (blob.complete) return reply_error(res, 409, "blob complete");
  if (n >= part_count(blob) || bytes.size() != expected_part_length(blob, n)) {
    return reply_error(res, 400, "bad part");
  }
  if (state.failing_part == n) return reply_error(res, 500, "part lost");
  blob.parts[n] = bytes;
  reply_json(res, 200, {{"received", n}});
}

// The digest chain of the parts held, or none when a part is missing.
std::optional<Bytes> digest_chain(const ServiceState::Blob& blob) {
  Bytes chain;
  for (uint64_t n = 0; n < part_count(blob); ++n) {
    auto part = blob.parts.find(n);
    if (part == blob.parts.end()) return std::nullopt;
    const Digest48 digest = sha384(view_of(part->second));
    chain.insert(chain.end(), digest.begin(), digest.end());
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

std::string whole(const ServiceState::Blob& blob) {
  std::string out;
  out.reserve(blob.size);
  for (const auto& [n, bytes] : blob.parts) out += bytes;
  return out;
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
    const std::string id = random_text(16);
    ServiceState::Blob& blob = state.blobs[id];
    blob = {account->id, static_cast<uint64_t>(*size), static_cast<uint64_t>(*part_size), {}, false};
    nlohmann::json urls = nlohmann::json::array();
    if (state.blob_direct) {
      for (uint64_t n = 0; n < part_count(blob); ++n) urls.push_back(part_address(state, id, n));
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
    reply_json(res, 200, {{"blob_id", req.matches[1]}, {"size", blob->size}});
  });
}

void add_part_routes(ServiceState& state) {
  state.server.route("PUT", std::string("/api/v1/blobs/") + kBlob + "/parts/" + kPart,
                     [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    ServiceAccount* account = state.authorized_account(req, res);
    if (account == nullptr) return;
    ServiceState::Blob* blob = find_blob(state, req.matches[1], res, account);
    if (blob == nullptr) return;
    if (req.get_header_value("Content-Type") != "application/octet-stream") {
      return reply_error(res, 400, "octet stream expected");
    }
    store_part(state, *blob, std::stoull(req.matches[2]), req.body, res);
  });

  // Direct addresses: whoever holds the address may use it, so they carry no token.
  state.server.route("PUT", std::string("/blob-store/") + kBlob + "/parts/" + kPart,
                     [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    ServiceState::Blob* blob = find_blob(state, req.matches[1], res, nullptr);
    if (blob == nullptr) return;
    store_part(state, *blob, std::stoull(req.matches[2]), req.body, res);
  });

  state.server.route("GET", std::string("/blob-store/") + kBlob + "/parts/" + kPart,
                     [&state](const auto& req, auto& res) {
    std::lock_guard lock(state.mutex);
    ServiceState::Blob* blob = find_blob(state, req.matches[1], res, nullptr);
    if (blob == nullptr) return;
    auto part = blob->parts.find(std::stoull(req.matches[2]));
    if (!blob->complete || part == blob->parts.end()) return reply_error(res, 404, "no such part");
    res.status = 200;
    res.set_content(part->second, "application/octet-stream");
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
      for (uint64_t n = 0; n < part_count(*blob); ++n) urls.push_back(part_address(state, req.matches[1], n));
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
    auto content = std::make_shared<std::string>(whole(*blob));
    const std::optional<uint64_t> start = state.ignore_blob_ranges ? std::nullopt : range_start(req);
    if (start && *start > content->size()) return reply_error(res, 416, "range not satisfiable");
    res.status = start ? 206 : 200;
    if (start) {
      const std::string total = std::to_string(content->size());
      res.set_header("Content-Range", "bytes " + std::to_string(*start) + "-" +
                                          std::to_string(content->size() - 1) + "/" + total);
      content->erase(0, *start);
    }
    // Sent chunked, so that the library applies no range of its own: the slicing above, or
    // the whole blob when ranges are ignored, is what the client gets.
    res.set_chunked_content_provider("application/octet-stream",
                                     [content](size_t offset, httplib::DataSink& sink) {
      const size_t n = std::min<size_t>(content->size() - offset, 1 << 20);
      if (n > 0) sink.write(content->data() + offset, n);
      if (offset + n == content->size()) sink.done();
      return true;
    });
  });
}

}  // namespace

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
  return whole(found->second);
}

}  // namespace vova::test_server
