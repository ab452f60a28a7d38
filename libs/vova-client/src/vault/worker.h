// Work handed to a thread of its own, so that disk, digest and network steps of one
// transfer overlap.
#pragma once

#include <future>
#include <optional>
#include <system_error>
#include <type_traits>

namespace vova::client {

template <typename Work>
using WorkResult = std::future<std::invoke_result_t<Work&>>;

// Runs `work` on a new thread, or gives nothing when no thread can be had. For work that
// must run beside the caller, such as reading what the caller is still writing.
template <typename Work>
std::optional<WorkResult<Work>> start_beside(Work work) {
  try {
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

// Runs `work` on a new thread. When no thread can be had, the work runs when its result is
// first asked for, on the asking thread: slower, never wrong.
template <typename Work>
WorkResult<Work> start_worker(Work work) {
  if (auto started = start_beside(work)) return std::move(*started);
  return std::async(std::launch::deferred, work);
}

}  // namespace vova::client
