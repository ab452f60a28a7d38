#include "vova/client/api/http_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <cstring>
#include <mutex>

#include "api/root_certificates.h"
#include "api/root_store.h"
#include "vova/crypto/secure.h"

namespace vova::client {
namespace {

// The receive and send buffer of streamed bodies (libcurl's defaults are 16 and 64 KiB);
// 2 MiB is the largest send buffer libcurl takes.
constexpr long kStreamBufferSize = 2L << 20;

// curl_global_init is not safe to race with other threads' first use of libcurl.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// Header lines may hold a bearer token: libcurl keeps its own copies, which are wiped
// before they are freed.
struct HeaderList {
  curl_slist* head = nullptr;

  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() {
    for (curl_slist* item = head; item != nullptr; item = item->next) {
      secure_wipe(item->data, std::strlen(item->data));
    }
    curl_slist_free_all(head);
  }

  bool append(const char* line) {
    curl_slist* grown = curl_slist_append(head, line);
    if (grown == nullptr) return false;
    head = grown;
    return true;
  }
};

struct ReplySink {
  std::string body;
  size_t limit = 0;
  bool too_long = false;
  // Streaming replies: the body goes to `stream`, told of the status first.
  ReplyStream* stream = nullptr;
  CURL* handle = nullptr;
  bool begun = false;
  bool aborted = false;
};

std::optional<uint64_t> announced_length(CURL* handle) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length < 0) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(length);
}

bool begin_stream(ReplySink& sink) {
  if (sink.begun) return true;
  sink.begun = true;
  long status = 0;
  curl_easy_getinfo(sink.handle, CURLINFO_RESPONSE_CODE, &status);
  if (!sink.stream->begin(static_cast<uint16_t>(status), announced_length(sink.handle))) {
    sink.aborted = true;
  }
  return !sink.aborted;
}

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<ReplySink*>(user);
  size_t length = size * count;
  if (sink->stream != nullptr) {
    if (!begin_stream(*sink) || !sink->stream->write({data, length})) {
      sink->aborted = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return length;
  }
  if (length > sink->limit - sink->body.size()) {
    sink->too_long = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // A large reply arrives in pieces of a few kilobytes: growing the text piece by piece
  // copies it over and over, so the announced length is taken at once when it is allowed.
  if (sink->body.empty()) {
    if (auto announced = announced_length(sink->handle); announced && *announced <= sink->limit) {
      sink->body.reserve(static_cast<size_t>(*announced));
    }
  }
  sink->body.append(data, length);
  return length;
}

size_t read_body(char* buffer, size_t size, size_t count, void* user) {
  auto* source = static_cast<BodySource*>(user);
  std::optional<size_t> filled = source->read({buffer, size * count});
  return filled ? *filled : CURL_READFUNC_ABORT;
}

int stop_when_cancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// The failing option's text; setting an option fails only for lack of memory or for an
// option this libcurl lacks.
std::expected<void, TransportError> check(CURLcode code) {
  if (code == CURLE_OK) return {};
  return std::unexpected(TransportError::network(curl_easy_strerror(code)));
}

CURLcode use_root_store(CURL* /*handle*/, void* ssl_ctx, void* store) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

std::expected<void, TransportError> configure(CURL* handle, AcceptedSchemes schemes,
                                              const TransportOptions& options) {
  X509_STORE* store = shared_root_store(options.extra_roots_pem);
  if (store == nullptr) return std::unexpected(TransportError::network("root certificates unreadable"));
  std::string roots(kRootCertificatesPem);
  roots += '\n';
  roots += options.extra_roots_pem;
  curl_blob blob{roots.data(), roots.size(), CURL_BLOB_COPY};
  const char* protocols = schemes == AcceptedSchemes::kHttpsOnly ? "https" : "http,https";

  for (CURLcode code : {
           curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols),
           curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L),
           curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}),
           curl_easy_setopt(handle, CURLOPT_SSL_ENABLE_ALPN, 0L),
           curl_easy_setopt(handle, CURLOPT_SSLVERSION, long{CURL_SSLVERSION_TLSv1_2}),
           curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L),
           curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L),
           // The server is checked against the shared store alone, not libcurl's default
           // bundle of the system.
           curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, use_root_store),
           curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, store),
           curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr),
           curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr),
           // An HTTPS proxy from the environment is checked against the same roots, parsed
           // for each connection to it: proxies are rare.
           curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO_BLOB, &blob),
           curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO, nullptr),
           curl_easy_setopt(handle, CURLOPT_PROXY_CAPATH, nullptr),
           curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(options.request_timeout.count())),
           curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                            long(options.connect_timeout.count())),
           // Time-outs must not be signals: requests may run on any thread.
           curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L),
           curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body),
       }) {
    if (auto ok = check(code); !ok) return ok;
  }
  if (options.cancel == nullptr) return {};
  for (CURLcode code : {
           curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L),
           curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, stop_when_cancelled),
           curl_easy_setopt(handle, CURLOPT_XFERINFODATA, options.cancel.get()),
       }) {
    if (auto ok = check(code); !ok) return ok;
  }
  return {};
}

bool transport_cancelled(const TransportOptions& options) {
  return options.cancel != nullptr && options.cancel->load();
}

std::expected<void, TransportError> set_method(CURL* handle, const HttpRequest& request) {
  bool with_body = request.method == HttpMethod::kPost || request.method == HttpMethod::kPut;
  const bool streamed = with_body && request.body_source != nullptr;
  const char* custom = request.method == HttpMethod::kPut      ? "PUT"
                       : request.method == HttpMethod::kDelete ? "DELETE"
                       : streamed                              ? "POST"
                                                               : nullptr;
  // HTTPGET also drops what an earlier request on this handle set for its body.
  if (auto ok = check(curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L)); !ok) return ok;
  if (streamed) {
    for (CURLcode code : {
             curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L),
             curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE,
                              curl_off_t(request.body_source->length)),
             curl_easy_setopt(handle, CURLOPT_READFUNCTION, read_body),
             curl_easy_setopt(handle, CURLOPT_READDATA, request.body_source),
             // A streamed body is large: fewer, larger reads and socket writes.
             curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, kStreamBufferSize),
         }) {
      if (auto ok = check(code); !ok) return ok;
    }
  } else if (with_body) {
    for (CURLcode code : {
             curl_easy_setopt(handle, CURLOPT_POST, 1L),
             curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                              curl_off_t(request.body.size())),
             curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data()),
         }) {
      if (auto ok = check(code); !ok) return ok;
    }
  }
  return check(curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, custom));
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};

// A server on this machine is reached directly: a proxy named by the environment would
// otherwise receive the plain-HTTP requests, bearer token included, meant for it.
bool names_loopback_host(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return false;
  }
  char* raw_host = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &raw_host, 0) != CURLUE_OK) return false;
  std::unique_ptr<char, CurlTextDeleter> host_text(raw_host);
  const std::string_view host(raw_host);
  if (host == "localhost" || host == "[::1]") return true;
  // The parser writes every IPv4 address as four decimal numbers.
  return host.starts_with("127.") && host.find_first_not_of("0123456789.") == host.npos;
}

// A header line is one line: a value with a line break or a NUL could add lines of its own.
bool is_single_line(std::string_view line) {
  return line.find_first_of(std::string_view("\r\n\0", 3)) == line.npos;
}

// Drops the request's pointers from the handle however send() ends: the header list, the
// body, the reply sink and the error buffer live on send()'s stack frame.
struct RequestScope {
  CURL* handle;
  ~RequestScope() {
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(handle, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle, CURLOPT_URL, nullptr);
  }
};

// libcurl sends a request again on a new connection when a kept connection turns out
// closed before the request went out, but not when the server's close meets the body of a
// larger request (a body above 64 KiB goes out after the head): a server that closes an idle
// connection just as such a request arrives fails it with a broken pipe. The request went
// out on an old connection and no byte of a reply came, so no handler answered it; it is
// sent once more, on a new connection, as libcurl does for a smaller one. A streamed body
// cannot be read twice and is never sent again.
bool met_a_closed_kept_connection(CURL* handle, CURLcode result, const HttpRequest& request,
                                  const ReplySink& sink) {
  if (result != CURLE_SEND_ERROR && result != CURLE_RECV_ERROR && result != CURLE_GOT_NOTHING) {
    return false;
  }
  if (request.body_source != nullptr || sink.begun || sink.aborted || !sink.body.empty()) return false;
  long connects = -1;
  long header_bytes = -1;
  if (curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &connects) != CURLE_OK ||
      curl_easy_getinfo(handle, CURLINFO_HEADER_SIZE, &header_bytes) != CURLE_OK) {
    return false;
  }
  return connects == 0 && header_bytes == 0;
}

}  // namespace

struct HttpClient::Pool {
  std::mutex mutex;
  EasyHandle handle;
  AcceptedSchemes schemes = AcceptedSchemes::kHttpsOnly;
  TransportOptions options;
};

HttpClient::HttpClient(std::unique_ptr<Pool> pool) : pool_(std::move(pool)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::expected<HttpClient, TransportError> HttpClient::create(AcceptedSchemes schemes,
                                                             const TransportOptions& options) {
  init_curl_once();
  auto pool = std::make_unique<Pool>();
  pool->handle.reset(curl_easy_init());
  if (!pool->handle) return std::unexpected(TransportError::network("client set-up failed"));
  pool->schemes = schemes;
  pool->options = options;
  if (auto ok = configure(pool->handle.get(), schemes, options); !ok) {
    return std::unexpected(ok.error());
  }
  return HttpClient(std::move(pool));
}

std::expected<HttpReply, TransportError> HttpClient::send(const HttpRequest& request) {
  std::lock_guard lock(pool_->mutex);
  if (transport_cancelled(pool_->options)) {
    return std::unexpected(TransportError::network("cancelled"));
  }
  CURL* handle = pool_->handle.get();
  // libcurl (7.88) counts the retries over a kept-alive connection that the server had
  // already closed for the whole life of a handle, not per request: after five such
  // retries every later one fails with "Connection died". Resetting the handle starts the
  // count again and keeps its open connections for reuse.
  curl_easy_reset(handle);
  if (auto ok = configure(handle, pool_->schemes, pool_->options); !ok) {
    return std::unexpected(ok.error());
  }

  bool single_lines = is_single_line(request.content_type);
  for (const SecretText& line : request.headers) single_lines = single_lines && is_single_line(line);
  if (!single_lines) return std::unexpected(TransportError::network("header value spans lines"));
  HeaderList headers;
  // libcurl would otherwise wait for a "100 Continue" before sending a large body.
  bool listed = headers.append("Expect:");
  if (!request.content_type.empty()) {
    listed = listed && headers.append(("Content-Type: " + request.content_type).c_str());
  }
  for (const SecretText& line : request.headers) listed = listed && headers.append(line.c_str());
  if (!listed) return std::unexpected(TransportError::network("out of memory"));

  ReplySink sink{.body = {}, .limit = pool_->options.max_reply_bytes, .too_long = false,
                 .stream = request.reply_stream, .handle = handle};
  char error_text[CURL_ERROR_SIZE] = {};
  RequestScope scope{handle};
  if (auto ok = set_method(handle, request); !ok) return std::unexpected(ok.error());
  if (request.reply_stream != nullptr) {
    if (auto ok = check(curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kStreamBufferSize)); !ok) {
      return std::unexpected(ok.error());
    }
  }
  for (CURLcode code : {
           curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()),
           // "" goes direct whatever the environment says; null follows the environment.
           curl_easy_setopt(handle, CURLOPT_PROXY, names_loopback_host(request.url) ? "" : nullptr),
           curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.head),
           curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink),
           curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text),
       }) {
    if (auto ok = check(code); !ok) return std::unexpected(ok.error());
  }

  CURLcode result = curl_easy_perform(handle);
  if (met_a_closed_kept_connection(handle, result, request, sink)) {
    error_text[0] = '\0';
    if (auto ok = check(curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L)); !ok) {
      return std::unexpected(ok.error());
    }
    result = curl_easy_perform(handle);
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (sink.too_long) return std::unexpected(TransportError::unusable_reply(ReplyFault::kTooLong, "reply body too long"));
  // An empty streamed body still tells the stream its status.
  if (result == CURLE_OK && sink.stream != nullptr && !begin_stream(sink)) {
    return std::unexpected(TransportError::network("reply stream refused the reply"));
  }
  if (sink.aborted) return std::unexpected(TransportError::network("reply stream aborted"));
  if (result == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(TransportError::network("cancelled"));
  if (result != CURLE_OK) {
    std::string text = error_text[0] != '\0' ? error_text : curl_easy_strerror(result);
    return std::unexpected(TransportError::network(std::move(text)));
  }
  if (status < 100 || status > 999) {
    return std::unexpected(TransportError::network("reply without a status"));
  }
  return HttpReply{static_cast<uint16_t>(status), std::move(sink.body), announced_length(handle)};
}

}  // namespace vova::client
