// Fills a buffer from a read call that may deliver fewer bytes than asked.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace vova::detail {

// `read(out, n)` returns the number of bytes it delivered (possibly fewer than n) or -1
// with errno set. A short read is neither success nor failure: keep reading until the
// buffer is full. EINTR is retried; any other error, or a read of zero bytes (a source
// that stopped delivering), fails.
template <typename Read>
bool fill_with_reads(uint8_t* out, size_t n, Read&& read) {
  while (n > 0) {
    ssize_t got = read(out, n);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0 || static_cast<size_t>(got) > n) return false;
    out += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace vova::detail
