/*
 * Program random source: getrandom without flags, retried by fill_with_reads until the buffer
 * fills.
 */
#include <sys/random.h>

#include "random_source/os_random.h"
#include "random_source/read_loop.h"

namespace vova::detail {

bool os_random_fill(uint8_t* out, size_t n) {
  return fill_with_reads(out, n, [](uint8_t* p, size_t k) { return getrandom(p, k, 0); });
}

}  // namespace vova::detail
