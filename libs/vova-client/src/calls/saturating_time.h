// Arithmetic on UNIX times where one side may come from a peer: any 64-bit value can
// arrive in a message, and a wrapped difference would turn a stale signal into a fresh one.
#pragma once

#include <cstdint>
#include <limits>

#include "vova/client/api/unix_time.h"

namespace vova::client::detail {

inline int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t out = 0;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

inline int64_t saturating_add(int64_t a, int64_t b) {
  int64_t out = 0;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// The clock as a signed time, the type every time in messages and records has.
inline int64_t signed_unix_now() {
  const uint64_t now = unix_now();
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return static_cast<int64_t>(now > kMax ? kMax : now);
}

}  // namespace vova::client::detail
