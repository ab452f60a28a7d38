/*
 * Implements ConnectionStream, which reads a socket through its own 4 KiB buffer and holds each
 * request to time and size limits. await_request waits for a request's first byte and resets the
 * per-request state. read then counts head bytes against a byte budget and a deadline, and
 * take_head_bytes looks for the blank line that ends the head. After that, body reads and reply
 * writes must keep a minimum rate through rate_deadline. Every blocking wait for the peer goes
 * through wait_for_peer, which publishes waiting_since_ so that other threads can choose a waiting
 * connection to cut.
 */
#include "connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace vova::http_guard {
namespace {

// Waits for `events` on the socket; true when they came within `wait`.
bool wait_for(socket_t sock, short events, std::chrono::milliseconds wait) {
  pollfd entry{sock, events, 0};
  int ready;
  do {
    // A negative poll time-out would block forever, so a passed deadline is clamped to 0 and
    // becomes a check without waiting; after EINTR the poll restarts with the whole wait.
    ready = ::poll(&entry, 1, static_cast<int>(std::max<int64_t>(wait.count(), 0)));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// What is left until `deadline`, at most `at_most`.
std::chrono::milliseconds time_left(std::chrono::steady_clock::time_point deadline,
                                    std::chrono::milliseconds at_most) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // Once the deadline has passed the result is zero or negative, and every caller treats a count
  // of 0 or less as no time left.
  return std::min(left, at_most);
}

void address_text(const sockaddr_storage& address, std::string& ip, int& port) {
  // Zeroed so that a family other than IPv4 or IPv6 gives an empty ip and leaves port unchanged.
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof(text));
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof(text));
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

}  // namespace

ConnectionStream::ConnectionStream(socket_t sock, const ConnectionLimits& limits)
    : sock_(sock), limits_(limits) {}

bool ConnectionStream::await_request(const std::function<bool()>& stopping) {
  // Bytes still buffered from the previous request (a pipelined one) start the next request
  // without any wait.
  if (begin_ == end_) {
    constexpr auto kLook = std::chrono::milliseconds(100);
    const auto until = Clock::now() + limits_.idle;
    waiting_since_ = Clock::now().time_since_epoch().count();
    bool readable = false;
    // Waits in slices of at most 100 ms so stopping() is checked between them; with a 300 ms idle
    // limit that is at most three slices.
    while (!readable && !stopping()) {
      const auto left = time_left(until, kLook);
      if (left.count() <= 0) break;
      readable = wait_for(sock_, POLLIN, left);
    }
    waiting_since_ = 0;
    // Zero wait, since poll just reported data; a result of 0 means the peer closed before sending
    // anything.
    if (!readable || fill(std::chrono::milliseconds(0)) <= 0) return false;
  }
  in_head_ = true;
  head_used_ = 0;
  line_length_ = 0;
  last_ = 0;
  head_deadline_ = Clock::now() + limits_.head;
  body_bytes_ = 0;
  replying_ = false;
  reply_bytes_ = 0;
  return true;
}

std::optional<ConnectionStream::Clock::time_point> ConnectionStream::waiting_since() const {
  const Clock::rep since = waiting_since_.load();
  if (since == 0) return std::nullopt;
  return Clock::time_point(Clock::duration(since));
}

// Shutting the socket down wakes a poll blocked in another thread; the descriptor stays open until
// its owner closes it.
void ConnectionStream::cut() { ::shutdown(sock_, SHUT_RDWR); }

bool ConnectionStream::wait_for_peer(short events, std::chrono::milliseconds wait) const {
  // Set only for the length of the wait, so make_room and end_waits see only connections that are
  // blocked on their peer.
  waiting_since_ = Clock::now().time_since_epoch().count();
  const bool ready = wait_for(sock_, events, wait);
  waiting_since_ = 0;
  return ready;
}

void ConnectionStream::finish() {
  ::shutdown(sock_, SHUT_WR);
  // Only a peer that is still sending (a refused body) is waited for, briefly.
  constexpr size_t kDrainBytes = size_t{1} << 20;
  constexpr auto kDrainTime = std::chrono::milliseconds(500);
  constexpr auto kPause = std::chrono::milliseconds(100);
  const auto until = Clock::now() + kDrainTime;
  auto wait = std::chrono::milliseconds(0);
  // The first pass waits 0 ms and so takes only what has already arrived; later passes wait 100
  // ms, within 500 ms and 1 MiB in all.
  for (size_t drained = 0; drained < kDrainBytes; wait = kPause) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) break;
    if (!wait_for(sock_, POLLIN, std::min(wait, left))) break;
    begin_ = end_ = 0;
    const ssize_t n = fill(std::chrono::milliseconds(0));
    if (n <= 0) break;
    drained += static_cast<size_t>(n);
  }
}

ConnectionStream::Clock::time_point ConnectionStream::rate_deadline(Clock::time_point started,
                                                                   uint64_t transferred) const {
  // Clamped to at least 1 to avoid dividing by zero. With min_rate 1000 and 2500 bytes
  // transferred, earned is 2 s + 500 ms, so the deadline is started + body_wait + 2.5 s.
  const uint64_t rate = std::max<size_t>(limits_.min_rate, 1);
  const auto earned = std::chrono::seconds(transferred / rate) +
                      std::chrono::milliseconds(transferred % rate * 1000 / rate);
  return started + limits_.body_wait + earned;
}

std::chrono::milliseconds ConnectionStream::read_wait() const {
  if (in_head_) return time_left(head_deadline_, limits_.head);
  return time_left(rate_deadline(body_started_, body_bytes_), limits_.body_wait);
}

std::chrono::milliseconds ConnectionStream::write_wait() const {
  // Before the first write of a reply there is no rate clock yet, so the whole body_wait applies.
  if (!replying_) return limits_.body_wait;
  return time_left(rate_deadline(reply_started_, reply_bytes_), limits_.body_wait);
}

bool ConnectionStream::is_readable() const {
  if (begin_ != end_) return true;
  const auto wait = read_wait();
  return wait.count() > 0 && wait_for_peer(POLLIN, wait);
}

bool ConnectionStream::is_writable() const {
  const auto wait = write_wait();
  return wait.count() > 0 && wait_for_peer(POLLOUT, wait);
}

ssize_t ConnectionStream::fill(std::chrono::milliseconds wait) {
  // A zero wait skips the poll for callers that already know the socket is readable.
  if (wait.count() > 0 && !wait_for_peer(POLLIN, wait)) return -1;
  ssize_t n;
  do {
    n = ::recv(sock_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  // EAGAIN, where no data was ready, is reported as -1 as well.
  if (n < 0) return -1;
  begin_ = 0;
  end_ = static_cast<size_t>(n);
  return n;
}

size_t ConnectionStream::take_head_bytes(size_t available) {
  size_t taken = 0;
  while (taken < available && in_head_) {
    // line_length_ and last_ persist across calls, so a CR LF split between two reads is still
    // recognised.
    const char c = buffer_[begin_ + taken++];
    if (c == '\n') {
      // Only a line of exactly CR LF ends the head, as for the library, which skips a
      // line that ends in a bare LF and reads on: the lines after it still count.
      if (line_length_ == 1 && last_ == '\r') {
        in_head_ = false;
        body_started_ = Clock::now();
      }
      line_length_ = 0;
    } else {
      ++line_length_;
    }
    last_ = c;
  }
  return taken;
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (begin_ == end_) {
    const auto wait = read_wait();
    if (wait.count() <= 0) return -1;
    const ssize_t n = fill(wait);
    if (n <= 0) return n;
  }
  size_t n = std::min(size, end_ - begin_);
  if (in_head_) {
    // Either exhausted budget fails the read, even when bytes are already buffered.
    if (head_used_ >= limits_.head_bytes || Clock::now() >= head_deadline_) return -1;
    // Never takes more than the head budget has left: with head_bytes 1024, 1000 used and 100
    // buffered, at most 24 are taken. The scan stops right after the ending LF, so the body's
    // first bytes stay buffered and are counted as body.
    n = take_head_bytes(std::min(n, limits_.head_bytes - head_used_));
    head_used_ += n;
  } else {
    body_bytes_ += n;
    replying_ = false;  // what was written before the body was an interim "100 Continue"
  }
  std::copy_n(buffer_.data() + begin_, n, ptr);
  begin_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  if (!replying_) {
    // The reply's rate clock starts at its first write and keeps running until a body read resets
    // replying_.
    replying_ = true;
    reply_started_ = Clock::now();
  }
  const auto wait = write_wait();
  if (wait.count() <= 0 || !wait_for_peer(POLLOUT, wait)) return -1;
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; a partial send
    // returns fewer bytes than size.
    n = ::send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n > 0) reply_bytes_ += static_cast<uint64_t>(n);
  return n;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  // When the lookup fails, ip and port are left as the caller passed them.
  if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    address_text(address, ip, port);
  }
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    address_text(address, ip, port);
  }
}

}  // namespace vova::http_guard
