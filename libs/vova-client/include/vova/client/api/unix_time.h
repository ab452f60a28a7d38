// The clock of the client core: whole seconds since 1970-01-01 00:00:00 UTC.
#pragma once

#include <chrono>
#include <cstdint>

namespace vova::client {

// Whole seconds from 1970 to `when`, fractions dropped; 0 for any time before 1970.
uint64_t unix_seconds(std::chrono::system_clock::time_point when);

// unix_seconds of the system clock's current reading.
uint64_t unix_now();

}  // namespace vova::client
