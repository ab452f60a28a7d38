// A fixed set of threads taking jobs from one queue in arrival order. With one thread the
// jobs also run one at a time, which is how the account lock is served: a job waiting for
// the lock is an entry in the queue, not a blocked thread.
#pragma once

#include <chrono>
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

  // For closing the program: the jobs still queued are dropped, so are those posted from
  // now on, and each thread ends once its running job returns.
  void stop();
  // After stop(): joins the threads if all have ended by `deadline` and returns true.
  // False leaves a thread busy, and then the queue must outlive it: the process ends first.
  bool join_until(std::chrono::steady_clock::time_point deadline);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  std::condition_variable ended_;
  bool stopping_ = false;
  bool dropping_ = false;
  size_t running_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace vova::desktop
