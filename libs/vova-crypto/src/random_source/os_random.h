// The seam between the core and the operating system's random source. The core calls
// os_random_fill; each executable links exactly one definition: the system one
// (getrandom) in programs, a scriptable one in tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vova::detail {

// Fills n bytes (n > 0); false when the source failed.
bool os_random_fill(uint8_t* out, size_t n);

}  // namespace vova::detail
