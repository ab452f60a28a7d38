// Time arithmetic where a peer's time or duration meets the clock: a sum that would leave
// the 64-bit range stops at its edge, so that a hostile value can only push a deadline
// to "never" (or to "long ago"), never wrap it round to the opposite meaning.
#pragma once

#include <cstdint>
#include <limits>

namespace vova::client {

inline int64_t saturating_add(int64_t time, int64_t delta) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(time, delta, &sum)) return sum;
  return delta > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

inline int64_t saturating_add(int64_t time, uint64_t delta) {
  int64_t sum = 0;
  if (!__builtin_add_overflow(time, delta, &sum)) return sum;
  return std::numeric_limits<int64_t>::max();
}

}  // namespace vova::client
