#include "vova/http_guard/guarded_server.h"

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "connection_stream.h"
#include "worker_pool.h"

namespace vova::http_guard {
namespace {

// The methods whose body the library reads to the end of the stream when the request names
// no length: such a body would have no bound.
bool carries_body(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "PRI";
}

// Large bodies are held in the allocator's arena of the worker that read them, which keeps
// the freed memory for that thread; after such a request it is given back to the system, so
// that a burst of them does not leave the process at its peak.
constexpr uint64_t kTrimAfterBodyBytes = uint64_t{1} << 20;

}  // namespace

GuardedServer::GuardedServer(ConnectionLimits limits) : limits_(limits) {
  new_task_queue = [this] {
    return new WorkerPool(limits_.workers, [this] { make_room(); }, [this] { end_waits(); });
  };
  // Replies announce how long an idle connection is kept ("Keep-Alive: timeout=N"), so that
  // a client pooling connections drops one before this server closes it, instead of
  // sending its next request into a connection being closed.
  const auto idle_seconds = std::chrono::duration_cast<std::chrono::seconds>(limits_.idle).count();
  set_keep_alive_timeout(std::max<time_t>(1, idle_seconds));
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  ConnectionStream stream(sock, limits_);
  {
    std::lock_guard lock(serving_mutex_);
    serving_.push_back(&stream);
  }
  const auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
  bool served = true;
  for (size_t left = keep_alive_max_count_; left > 0 && served; --left) {
    if (!stream.await_request(stopping)) break;
    bool peer_closes = false;
    // Stays false when the library refused the head before it was parsed.
    bool may_continue = false;
    uint64_t body_length = 0;
    served = process_request(stream, left == 1, peer_closes, [&](httplib::Request& request) {
      may_continue = screen(request, body_length);
    });
    if (stream.body_bytes() >= kTrimAfterBodyBytes) ::malloc_trim(0);
    if (peer_closes || !may_continue || stream.body_bytes() != body_length) break;
  }
  {
    // Once out of the list, make_room cannot shut down a socket number that close() has
    // freed for another connection.
    std::lock_guard lock(serving_mutex_);
    std::erase(serving_, &stream);
  }
  stream.finish();
  ::close(sock);
  return served;
}

bool GuardedServer::screen(httplib::Request& request, uint64_t& body_length) const {
  // The library reads a DELETE's body to the end of the stream when it names no length; a
  // DELETE without one has none (clients send none).
  if (request.method == "DELETE" && !request.has_header("Content-Length") &&
      !request.has_header("Transfer-Encoding")) {
    request.set_header("Content-Length", "0");
  }
  if (body_refusal(request, payload_max_length_)) {
    // The program answers the refusal; its reply says that the connection ends, and no
    // "100 Continue" invites a body that will not be read.
    request.headers.erase("Connection");
    request.set_header("Connection", "close");
    request.headers.erase("Expect");
    return false;
  }
  const std::string length = request.get_header_value("Content-Length");
  body_length = 0;
  std::from_chars(length.data(), length.data() + length.size(), body_length);
  return true;
}

void GuardedServer::make_room() {
  const auto waited_enough = std::min<std::chrono::milliseconds>(limits_.idle, std::chrono::seconds(1));
  std::lock_guard lock(serving_mutex_);
  ConnectionStream* longest = nullptr;
  auto longest_since = ConnectionStream::Clock::now() - waited_enough;
  for (ConnectionStream* stream : serving_) {
    const auto since = stream->waiting_since();
    if (since && *since <= longest_since) {
      longest = stream;
      longest_since = *since;
    }
  }
  if (longest != nullptr) longest->cut();
}

void GuardedServer::end_waits() {
  std::lock_guard lock(serving_mutex_);
  for (ConnectionStream* stream : serving_) {
    if (stream->waiting_since()) stream->cut();
  }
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
