// libsodium must be initialised once before use; every wrapper calls this first.
#pragma once

#include <sodium.h>

#include <cstdlib>

namespace vova::detail {

inline void ensure_sodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
}

}  // namespace vova::detail
