#include "vova/http_guard/guarded_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "connection_stream.h"

namespace vova::http_guard {
namespace {

// The methods whose body the library reads to the end of the stream when the request names
// no length: such a body would have no bound.
bool carries_body(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "PRI";
}

}  // namespace

GuardedServer::GuardedServer(ConnectionLimits limits) : limits_(limits) {
  new_task_queue = [workers = limits_.workers] { return new httplib::ThreadPool(workers); };
  // Replies announce how long an idle connection is kept ("Keep-Alive: timeout=N"), so that
  // a client pooling connections drops one before this server closes it, instead of
  // sending its next request into a connection being closed.
  const auto idle_seconds = std::chrono::duration_cast<std::chrono::seconds>(limits_.idle).count();
  set_keep_alive_timeout(std::max<time_t>(1, idle_seconds));
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  ConnectionStream stream(sock, limits_);
  const auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
  bool served = true;
  for (size_t left = keep_alive_max_count_; left > 0 && served; --left) {
    if (!stream.await_request(stopping)) break;
    bool peer_closes = false;
    served = process_request(stream, left == 1, peer_closes, nullptr);
    if (peer_closes) break;
  }
  stream.finish();
  ::close(sock);
  return served;
}

std::optional<BodyRefusal> body_refusal(const httplib::Request& request, size_t max_body_bytes) {
  if (request.has_header("Transfer-Encoding")) {
    return BodyRefusal{411, "a body must be sent with its length"};
  }
  const std::string encoding = request.get_header_value("Content-Encoding");
  if (!encoding.empty() && encoding != "identity") {
    return BodyRefusal{415, "compressed bodies are not accepted"};
  }
  const size_t lengths = request.get_header_value_count("Content-Length");
  if (lengths == 0 && carries_body(request.method)) {
    return BodyRefusal{411, "a body must be sent with its length"};
  }
  for (size_t i = 0; i < lengths; ++i) {
    const std::string text = request.get_header_value("Content-Length", i);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
      return BodyRefusal{400, "bad Content-Length"};
    }
    // The library takes the first of several lengths, another reader may take the last.
    if (text != request.get_header_value("Content-Length", 0)) {
      return BodyRefusal{400, "two different Content-Lengths"};
    }
    uint64_t length = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), length);
    if (result.ec != std::errc()) return BodyRefusal{413, "body too large"};  // beyond 2^64
    if (length > max_body_bytes) return BodyRefusal{413, "body too large"};
  }
  return std::nullopt;
}

}  // namespace vova::http_guard
