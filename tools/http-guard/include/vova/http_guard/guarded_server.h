// GuardedServer: a plain-HTTP cpp-httplib server for programs that anyone on the machine
// can connect to. The library holds a request line or a header line of any length and
// lets a connection that sends one byte every few seconds keep a worker for ever; this
// server gives each request's head a byte budget and a deadline, closes connections that
// stay silent, and runs enough workers that a page's own requests are not queued behind
// idle connections.
//
// Bodies are bounded separately: `body_refusal` tells, before a body is read, whether the
// request may go on.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include <httplib.h>

namespace vova::http_guard {

struct ConnectionLimits {
  // How long a connection may stay silent before (each of) its requests.
  std::chrono::milliseconds idle = std::chrono::seconds(3);
  // From the first byte of a request to the end of its headers.
  std::chrono::milliseconds head = std::chrono::seconds(5);
  // The request line and the headers together.
  size_t head_bytes = 64 * 1024;
  // Each wait for more of a body, or for the peer to take more of a reply.
  std::chrono::milliseconds body_wait = std::chrono::seconds(10);
  // Connections served at once; more wait for a worker.
  size_t workers = 128;
};

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(ConnectionLimits limits = {});

 private:
  bool process_and_close_socket(socket_t sock) override;

  ConnectionLimits limits_;
};

// The refusal of a request whose body could not be held within `max_body_bytes`: 413 for a
// larger Content-Length, 411 for a body sent without one (chunked, or a POST, PUT or PATCH
// naming no length, which the library would read to the end of the stream), 415 for a
// compressed one (its size once inflated is unknown), 400 for a Content-Length that is not
// a number or for two different ones. The status and a short text, or nothing when the
// request may go on.
struct BodyRefusal {
  int status;
  std::string text;
};
std::optional<BodyRefusal> body_refusal(const httplib::Request& request, size_t max_body_bytes);

}  // namespace vova::http_guard
