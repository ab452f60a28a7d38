// One connection of a GuardedServer as the library's Stream: reads through a buffer of its
// own; while a request's head arrives, counts its bytes against the budget and its time
// against the deadline; then holds its body, and its reply, to a minimum rate.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "vova/http_guard/guarded_server.h"

namespace vova::http_guard {

class ConnectionStream final : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  ConnectionStream(socket_t sock, const ConnectionLimits& limits);

  // Waits up to the idle limit for the first byte of the next request, looking at
  // `stopping` a few times a second; false when none came, the peer closed or the server
  // stops. Then starts that request's head budget and deadline.
  bool await_request(const std::function<bool()>& stopping);

  // The body bytes of the current request handed to the library so far.
  uint64_t body_bytes() const { return body_bytes_; }

  // Since when the connection has been waiting for its peer (a request, more of one, or
  // room for its reply); nothing while it is not.
  std::optional<Clock::time_point> waiting_since() const;

  // Ends the connection from another thread: the wait in progress returns at once.
  void cut();

  // After the last reply: stops sending and takes what the peer still sends for a short
  // while, so that closing does not reset a connection whose reply is still on its way.
  void finish();

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

 private:
  // Waits for `events` on the socket, up to `wait`, marked as waiting for the peer.
  bool wait_for_peer(short events, std::chrono::milliseconds wait) const;
  // How long the next read may wait: what is left of the head's deadline, or of the body's.
  std::chrono::milliseconds read_wait() const;
  // How long the next write may wait: what is left of the reply's deadline.
  std::chrono::milliseconds write_wait() const;
  // Reads what the socket has into the empty buffer, waiting up to `wait`; the byte count,
  // 0 at the end of the input, -1 on a time-out or an error.
  ssize_t fill(std::chrono::milliseconds wait);
  // How many of the next `available` buffered bytes belong to the head; marks its end.
  size_t take_head_bytes(size_t available);
  // When `transferred` bytes, begun at `started`, must be in at the least rate.
  Clock::time_point rate_deadline(Clock::time_point started, uint64_t transferred) const;

  socket_t sock_;
  ConnectionLimits limits_;
  std::array<char, 4096> buffer_{};
  size_t begin_ = 0;
  size_t end_ = 0;

  bool in_head_ = false;
  size_t head_used_ = 0;
  size_t line_length_ = 0;  // bytes of the head's current line before its '\n'
  char last_ = 0;
  Clock::time_point head_deadline_;

  Clock::time_point body_started_;  // when the head ended
  uint64_t body_bytes_ = 0;
  bool replying_ = false;
  Clock::time_point reply_started_;  // the first write of the reply
  uint64_t reply_bytes_ = 0;

  // Read by other threads that look for a connection to close.
  mutable std::atomic<Clock::rep> waiting_since_{0};  // 0: not waiting
};

}  // namespace vova::http_guard
