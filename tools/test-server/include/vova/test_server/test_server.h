// TestServer: the project's own server for integration tests, on 127.0.0.1, over TLS with
// a certificate of the test CA or over plain HTTP. It records every request it receives
// (unless told not to),
// keeps session tokens in memory, and is strict like the real server: handlers refuse
// unknown tokens with 401 and malformed bodies with 400.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace vova::test_server {

struct RecordedRequest {
  std::string method;
  // The request target as sent (path and query, still percent-encoded).
  std::string target;
  // Header names in lower case, in arrival order.
  std::vector<std::pair<std::string, std::string>> headers;
  // Empty for a request that matched no route: its body is never read.
  std::string body;
  // The protocols the client offered by ALPN on this request's connection; empty when it
  // offered none (and always over plain HTTP).
  std::vector<std::string> alpn_offered;

  std::optional<std::string> header(std::string_view lower_case_name) const;
};

enum class Transport { kTls, kPlainHttp };

// A failure the server injects in place of a request's answer.
enum class Fault {
  // 503 {"error": "unavailable"}, as an overloaded server or a failing proxy answers.
  kUnavailable,
  // The status line and headers of a 200 with a body go out, then the connection closes:
  // the client sees the connection drop in the middle of the reply.
  kDropConnection,
};
enum class ServerCertificate { kLoopback, kWrongHost };

struct TestServerOptions {
  Transport transport = Transport::kTls;
  ServerCertificate certificate = ServerCertificate::kLoopback;
  // 0: a free port, chosen at start().
  uint16_t port = 0;
  // Tests read the requests back with requests(); a long-running server keeps none.
  bool keep_request_log = true;
};

// The largest request body the server reads: a blob part (8 MiB) with room to spare. A
// larger one is refused with 413 before it is read.
inline constexpr size_t kMaxRequestBodyBytes = size_t{16} << 20;

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
// A handler that reads the request body itself, as it arrives, instead of finding it whole
// in req.body; such a body is never kept in the request log.
using ReadingHandler =
    std::function<void(const httplib::Request&, httplib::Response&, const httplib::ContentReader&)>;

class TlsConnections;

class TestServer {
 public:
  explicit TestServer(TestServerOptions options = {});
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  ~TestServer();

  // Routes match the decoded path against a regular expression; capture groups reach the
  // handler as req.matches. Add them all before start().
  void route(std::string_view method, const std::string& pattern, Handler handler);
  // The same for PUT and POST routes whose bodies are streamed.
  void route_reading(std::string_view method, const std::string& pattern, ReadingHandler handler);
  // Runs after every route's handler, before its answer is sent; may be set at any time.
  void on_handled(Handler after);

  // Binds the configured port (or a free one) on 127.0.0.1 and serves on a thread of its own.
  std::expected<void, std::string> start();
  // Releases held handlers and stops serving; the destructor does it too.
  void stop();

  uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>" or "http://127.0.0.1:<port>".
  std::string origin() const;

  std::vector<RecordedRequest> requests() const;

  // Session tokens the server knows, each for a subject (a device id).
  void add_token(const std::string& token, const std::string& subject);
  // The subject of the request's bearer token; otherwise answers 401 and gives nullopt.
  std::optional<std::string> authorize(const httplib::Request& req, httplib::Response& res) const;

  // Fault injection: the `nth` request from now on (1: the next one) whose method and
  // decoded path match `path_pattern` (a regular expression over the whole path), and the
  // `times - 1` matching requests after it, get `fault` instead of their route. Such a
  // request is recorded, but its body is never read. Faults of several calls add up; may
  // be called at any time.
  void fail_request(std::string_view method, const std::string& path_pattern, uint64_t nth,
                    Fault fault, uint64_t times = 1);

  // Keeps the calling handler from answering until release_held() or stop(): a server
  // that never answers.
  void hold();
  void release_held();

 private:
  // A request is recorded before routing, when its body has not been read yet; a routed
  // request's body is added when its handler starts.
  void record(const httplib::Request& req);
  void record_body(const httplib::Request& req);
  void after_handled(const httplib::Request& req, httplib::Response& res);
  // Answers with an injected fault when one is due for the request; false otherwise.
  bool inject_fault(const httplib::Request& req, httplib::Response& res);

  struct InjectedFault {
    std::string method;
    std::regex path;
    uint64_t skip;  // matching requests still to let through
    uint64_t times;  // matching requests still to fail after those
    Fault fault;
  };

  TestServerOptions options_;
  // Outlives the server, whose connections it follows.
  std::unique_ptr<TlsConnections> tls_connections_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  uint16_t port_ = 0;
  Handler after_handler_;

  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::map<const httplib::Request*, size_t> unread_bodies_;
  std::map<std::string, std::string> tokens_;
  std::vector<InjectedFault> faults_;
  std::condition_variable held_;
  bool release_ = false;
};

// The body as one JSON value; otherwise answers 400 and gives nullopt.
std::optional<nlohmann::json> json_body(const httplib::Request& req, httplib::Response& res);
// Answers with `value` as compact JSON.
void reply_json(httplib::Response& res, int status, const nlohmann::json& value);
// Answers {"error": text}, the server's form of a refusal.
void reply_error(httplib::Response& res, int status, const std::string& text);

}  // namespace vova::test_server
