// A fixed set of threads taking jobs from one queue in arrival order. With one thread the
// jobs also run one at a time, which is how the account lock is served: a job waiting for
// the lock is an entry in the queue, not a blocked thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vova::desktop {

class WorkQueue {
 public:
  using Job = std::move_only_function<void()>;

  explicit WorkQueue(size_t threads);
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;
  // Runs every job still queued, including those that queued jobs add, then joins.
  ~WorkQueue();

  void post(Job job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vova::desktop
