// GuardedServer: a plain-HTTP cpp-httplib server for programs that anyone on the machine
// can connect to. The library holds a request line or a header line of any length and
// lets a connection that sends one byte every few seconds keep a worker for ever; this
// server gives each request's head a byte budget and a deadline, holds its body and its
// reply to a minimum rate, closes connections that stay silent, and when every worker is
// taken closes the connection that has waited longest for its peer, so that a page's own
// requests are not queued behind idle or slow connections.
//
// A connection carries another request only when the last one was whole: its head parsed,
// its body neither refused nor left unread. Otherwise its bytes could be taken for a
// request of their own.
//
// Bodies are bounded separately: `body_refusal` tells, before a body is read, whether the
// request may go on; the programs answer its refusal in their own form, and this server
// then sends no "100 Continue" and closes the connection after the answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
  // Once the head is in, its body must arrive at this many bytes a second on average after
  // a first `body_wait`, and so must the reply once its first byte is written: a body
  // dripped a byte at a time is cut after about `body_wait`, not after one wait per byte.
  size_t min_rate = 64 * 1024;
  // Connections served at once; more wait for a worker, the newest first, and each that
  // finds none free closes the connection that has waited longest for its peer (at least
  // `idle`, or a second if that is shorter), if there is one.
  size_t workers = 32;
};

class ConnectionStream;

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(ConnectionLimits limits = {});

 private:
  bool process_and_close_socket(socket_t sock) override;
  // Screens a request whose head was parsed, before it is routed; true when its connection
  // may carry another request once `body_length` bytes of its body are read.
  bool screen(httplib::Request& request, uint64_t& body_length) const;
  // Closes the connection that has waited longest for its peer, when one has waited long
  // enough.
  void make_room();
  // Closes every connection that waits for its peer: the server stops.
  void end_waits();

  ConnectionLimits limits_;
  std::mutex serving_mutex_;
  std::vector<ConnectionStream*> serving_;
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
