// The watching half of the release probe (see release_probe.h): test files other than the
// one that includes release_probe.h use this to start and read a probe.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace vova::testing {

inline constexpr std::string_view kReleaseMarker = "Qx7!seed!7xQ";

inline std::atomic<bool> g_release_watch{false};
inline std::atomic<int> g_released_unwiped{0};

class ReleaseProbe {
 public:
  ReleaseProbe() {
    g_released_unwiped = 0;
    g_release_watch = true;
  }
  ReleaseProbe(const ReleaseProbe&) = delete;
  ReleaseProbe& operator=(const ReleaseProbe&) = delete;
  ~ReleaseProbe() { g_release_watch = false; }
  int unwiped() const { return g_released_unwiped; }
};

inline void release_watched(void* p) {
  if (p != nullptr && g_release_watch) {
    const char* bytes = static_cast<const char*>(p);
    const size_t n = malloc_usable_size(p);
    if (std::search(bytes, bytes + n, kReleaseMarker.begin(), kReleaseMarker.end()) != bytes + n) {
      ++g_released_unwiped;
    }
  }
  std::free(p);
}

}  // namespace vova::testing
