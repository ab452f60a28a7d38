/*
 * Converts clock time points to whole Unix seconds, rounding down and giving zero for any time
 * before the epoch.
 */
#include "vova/client/api/unix_time.h"

namespace vova::client {

uint64_t unix_seconds(std::chrono::system_clock::time_point when) {
  auto seconds = std::chrono::floor<std::chrono::seconds>(when.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
}

uint64_t unix_now() { return unix_seconds(std::chrono::system_clock::now()); }

}  // namespace vova::client
