#include "vova/test_server/test_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include <openssl/ssl.h>
#include <sys/socket.h>

#include "server_tls.h"
#include "tls_connections.h"
#include "vova/http_guard/guarded_server.h"
#include "vova/test_server/test_pki.h"

namespace vova::test_server {
namespace {

std::string lower_case(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::unique_ptr<httplib::Server> make_server(const TestServerOptions& options,
                                             TlsConnections& connections) {
  if (options.transport == Transport::kPlainHttp) {
    // Tests and the one page of a local run need far fewer workers than the default.
    return std::make_unique<http_guard::GuardedServer>(http_guard::ConnectionLimits{.workers = 32});
  }
  bool loopback = options.certificate == ServerCertificate::kLoopback;
  std::string_view cert = loopback ? kLoopbackCertPem : kWrongHostCertPem;
  std::string_view key = loopback ? kLoopbackKeyPem : kWrongHostKeyPem;
  auto server = std::make_unique<httplib::SSLServer>([cert, key, &connections](SSL_CTX& ctx) {
    return set_up_server_tls(ctx, cert, key) && connections.follow(ctx);
  });
  // A client on a busy machine can pause for seconds, in its handshake or before its first
  // request; the library's five seconds for a handshake and one (set before) for a first
  // request cut such clients off. stop() ends waiting connections at once, so waits this
  // long cost it nothing.
  server->set_read_timeout(30, 0);
  server->set_write_timeout(30, 0);
  server->set_keep_alive_timeout(10);
  // Each connection kept between requests holds a worker, as many as the plain mode has.
  server->new_task_queue = [] { return new httplib::ThreadPool(32); };
  return server;
}

// Reads a TLS request's body, still unread, and drops it.
void discard_body(const httplib::Request& req) {
  // The library reads a TLS request's head byte by byte, so the body is still all with the
  // connection; its length is within the limit, or the request was refused before this.
  uint64_t left = req.get_header_value<uint64_t>("Content-Length");
  // The library hands the connection to handlers as const; reading from it is what the
  // library itself would do next.
  SSL* ssl = const_cast<SSL*>(req.ssl);
  char buffer[16384];
  while (left > 0) {
    const int n = SSL_read(ssl, buffer, static_cast<int>(std::min<uint64_t>(left, sizeof buffer)));
    if (n <= 0) return;
    left -= static_cast<uint64_t>(n);
  }
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view lower_case_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_case_name) return value;
  }
  return std::nullopt;
}

TestServer::TestServer(TestServerOptions options)
    : options_(options),
      tls_connections_(std::make_unique<TlsConnections>()),
      server_(make_server(options, *tls_connections_)) {
  server_->set_tcp_nodelay(true);
  // The library's default shares the port with any other listener that asks (SO_REUSEPORT):
  // a second server on a fixed port would then take half of the first one's connections.
  // SO_REUSEADDR alone still lets a restarted server bind the port of its predecessor.
  server_->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  // A larger body with a length is skipped as it arrives, never held.
  server_->set_payload_max_length(kMaxRequestBodyBytes);
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    record(req);
    if (auto refused = http_guard::body_refusal(req, kMaxRequestBodyBytes)) {
      reply_error(res, refused->status, refused->text);
      // The unread body must not be taken for the connection's next request; over plain
      // HTTP the guarded server closes the connection after this answer, over TLS no more
      // is read.
      if (req.ssl != nullptr) ::shutdown(SSL_get_fd(req.ssl), SHUT_RD);
      return httplib::Server::HandlerResponse::Handled;
    }
    return inject_fault(req, res) ? httplib::Server::HandlerResponse::Handled
                                  : httplib::Server::HandlerResponse::Unhandled;
  });
}

TestServer::~TestServer() { stop(); }

void TestServer::route(std::string_view method, const std::string& pattern, Handler handler) {
  handler = [this, inner = std::move(handler)](const httplib::Request& req,
                                               httplib::Response& res) {
    record_body(req);
    inner(req, res);
    after_handled(req, res);
  };
  if (method == "GET") {
    server_->Get(pattern, std::move(handler));
  } else if (method == "POST") {
    server_->Post(pattern, std::move(handler));
  } else if (method == "PUT") {
    server_->Put(pattern, std::move(handler));
  } else if (method == "DELETE") {
    server_->Delete(pattern, std::move(handler));
  }
}

void TestServer::route_reading(std::string_view method, const std::string& pattern,
                               ReadingHandler handler) {
  auto reading = [this, inner = std::move(handler)](const httplib::Request& req, httplib::Response& res,
                                                    const httplib::ContentReader& read) {
    record_body(req);  // the body is still unread: the log keeps none
    inner(req, res, read);
    after_handled(req, res);
  };
  if (method == "POST") {
    server_->Post(pattern, std::move(reading));
  } else if (method == "PUT") {
    server_->Put(pattern, std::move(reading));
  }
}

void TestServer::on_handled(Handler after) {
  std::lock_guard lock(mutex_);
  after_handler_ = std::move(after);
}

void TestServer::after_handled(const httplib::Request& req, httplib::Response& res) {
  Handler after;
  {
    std::lock_guard lock(mutex_);
    after = after_handler_;
  }
  if (after) after(req, res);
}

std::expected<void, std::string> TestServer::start() {
  if (!server_->is_valid()) return std::unexpected("the server's TLS set-up failed");
  if (options_.port != 0) {
    if (!server_->bind_to_port("127.0.0.1", options_.port)) {
      return std::unexpected("cannot listen on 127.0.0.1:" + std::to_string(options_.port));
    }
    port_ = options_.port;
  } else {
    int port = server_->bind_to_any_port("127.0.0.1");
    if (port <= 0) return std::unexpected("no free port on 127.0.0.1");
    port_ = static_cast<uint16_t>(port);
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only ends a server that is already listening.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return {};
}

void TestServer::stop() {
  release_held();
  if (!thread_.joinable()) return;
  server_->stop();
  tls_connections_->shut_down_all();
  thread_.join();
}

std::string TestServer::origin() const {
  std::string scheme = options_.transport == Transport::kTls ? "https" : "http";
  return scheme + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TestServer::record(const httplib::Request& req) {
  if (!options_.keep_request_log) return;
  RecordedRequest entry{.method = req.method, .target = req.target, .headers = {}, .body = {},
                        .alpn_offered = {}};
  for (const auto& [name, value] : req.headers) entry.headers.emplace_back(lower_case(name), value);
  if (req.ssl != nullptr) entry.alpn_offered = alpn_offered(req.ssl);
  std::lock_guard lock(mutex_);
  unread_bodies_[&req] = requests_.size();
  requests_.push_back(std::move(entry));
}

void TestServer::record_body(const httplib::Request& req) {
  std::lock_guard lock(mutex_);
  auto found = unread_bodies_.find(&req);
  if (found == unread_bodies_.end()) return;
  requests_[found->second].body = req.body;
  unread_bodies_.erase(found);
}

void TestServer::add_token(const std::string& token, const std::string& subject) {
  std::lock_guard lock(mutex_);
  tokens_[token] = subject;
}

std::optional<std::string> TestServer::authorize(const httplib::Request& req,
                                                 httplib::Response& res) const {
  constexpr std::string_view kBearer = "Bearer ";
  std::string value = req.get_header_value("Authorization");
  if (value.starts_with(kBearer)) {
    std::lock_guard lock(mutex_);
    auto found = tokens_.find(value.substr(kBearer.size()));
    if (found != tokens_.end()) return found->second;
  }
  reply_error(res, 401, "unauthorized");
  return std::nullopt;
}

void TestServer::fail_request(std::string_view method, const std::string& path_pattern,
                              uint64_t nth, Fault fault, uint64_t times) {
  std::lock_guard lock(mutex_);
  faults_.push_back(InjectedFault{.method = std::string(method),
                                  .path = std::regex(path_pattern),
                                  .skip = nth == 0 ? 0 : nth - 1,
                                  .times = times,
                                  .fault = fault});
}

bool TestServer::inject_fault(const httplib::Request& req, httplib::Response& res) {
  std::optional<Fault> due;
  {
    std::lock_guard lock(mutex_);
    // Every plan counts every request it matches; the first that is due answers it.
    for (InjectedFault& planned : faults_) {
      if (planned.method != req.method || !std::regex_match(req.path, planned.path)) continue;
      if (planned.skip > 0) {
        --planned.skip;
      } else if (planned.times > 0 && !due) {
        --planned.times;
        due = planned.fault;
      }
    }
  }
  if (!due) return false;
  // Over TLS the body is read and dropped first. A socket closed with bytes unread is reset,
  // and the reset can discard the answer before the client reads it: the client would see
  // no answer at all, and may send the request again. Over plain HTTP the guarded server
  // reads what is left itself before it closes.
  if (req.ssl != nullptr) discard_body(req);
  // The connection carries no other request.
  res.set_header("Connection", "close");
  if (*due == Fault::kUnavailable) {
    reply_error(res, 503, "unavailable");
  } else {
    res.status = 200;
    res.set_content_provider(64, "application/json",
                             [](size_t, size_t, httplib::DataSink&) { return false; });
  }
  return true;
}

void TestServer::hold() {
  std::unique_lock lock(mutex_);
  held_.wait(lock, [this] { return release_; });
}

void TestServer::release_held() {
  {
    std::lock_guard lock(mutex_);
    release_ = true;
  }
  held_.notify_all();
}

std::optional<nlohmann::json> json_body(const httplib::Request& req, httplib::Response& res) {
  auto value = nlohmann::json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || req.get_header_value("Content-Type") != "application/json") {
    reply_error(res, 400, "malformed body");
    return std::nullopt;
  }
  return value;
}

void reply_json(httplib::Response& res, int status, const nlohmann::json& value) {
  res.status = status;
  res.set_content(value.dump(), "application/json");
}

void reply_error(httplib::Response& res, int status, const std::string& text) {
  reply_json(res, status, nlohmann::json{{"error", text}});
}

}  // namespace vova::test_server
