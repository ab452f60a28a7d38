// Test support: a TCP connection to 127.0.0.1 that sends exactly the bytes it is given, as
// an attacker's client would, and reads whatever comes back.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

namespace vova::http_guard::testing {

class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool connected() const { return fd_ >= 0; }

  // The number of bytes the peer took before it stopped taking them.
  size_t send(std::string_view bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    return sent;
  }

  // Sends `count` copies of `chunk`; the bytes the peer took.
  size_t send_repeated(std::string_view chunk, size_t count) {
    size_t sent = 0;
    for (size_t i = 0; i < count; ++i) {
      const size_t n = send(chunk);
      sent += n;
      if (n < chunk.size()) break;
    }
    return sent;
  }

  // What arrives until the peer closes or `wait` passes.
  std::string receive(std::chrono::milliseconds wait) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + wait;
    char buffer[4096];
    while (readable_by(until)) {
      const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }

  // The status of the first reply that arrives within `wait`; 0 when none does.
  int status(std::chrono::milliseconds wait) {
    const std::string reply = receive_head(wait);
    if (!reply.starts_with("HTTP/1.1 ") || reply.size() < 12) return 0;
    return std::stoi(reply.substr(9, 3));
  }

  // True once the peer closed the connection (seen by receive).
  bool closed() const { return closed_; }

 private:
  bool readable_by(std::chrono::steady_clock::time_point until) const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd entry{fd_, POLLIN, 0};
    return left.count() > 0 && ::poll(&entry, 1, static_cast<int>(left.count())) > 0;
  }

  // Reads until the end of a reply's head, the peer's close or `wait`.
  std::string receive_head(std::chrono::milliseconds wait) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + wait;
    while (out.find("\r\n\r\n") == std::string::npos && readable_by(until)) {
      char c;
      if (::recv(fd_, &c, 1, 0) <= 0) {
        closed_ = true;
        break;
      }
      out += c;
    }
    return out;
  }

  int fd_;
  bool closed_ = false;
};

}  // namespace vova::http_guard::testing
