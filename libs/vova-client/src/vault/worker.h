// Work handed to a thread of its own, so that disk, digest and network steps of one
// transfer overlap.
#pragma once

#include <future>
#include <system_error>
#include <type_traits>

namespace vova::client {

// Runs `work` on a new thread. When no thread can be had, the work runs when its result is
// first asked for, on the asking thread: slower, never wrong.
template <typename Work>
std::future<std::invoke_result_t<Work&>> start_worker(Work work) {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, work);
  }
}

}  // namespace vova::client
