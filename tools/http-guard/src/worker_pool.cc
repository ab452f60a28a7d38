/*
 * Runs queued jobs on a fixed set of threads, newest first, calling make_room when jobs outnumber
 * idle workers; shutdown wakes every worker, calls end_waits, then joins the threads once the
 * queue is drained.
 */
#include "worker_pool.h"

namespace vova::http_guard {

WorkerPool::WorkerPool(size_t workers, std::function<void()> make_room,
                       std::function<void()> end_waits)
    : make_room_(std::move(make_room)), end_waits_(std::move(end_waits)) {
  for (size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

void WorkerPool::enqueue(std::function<void()> job) {
  bool full;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // Full when more jobs wait than idle workers, e.g. 3 queued and 2 idle leaves one unserved.
    full = jobs_.size() > idle_;
  }
  wake_.notify_one();
  if (full) make_room_();
}

void WorkerPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    shutting_down_ = true;
  }
  wake_.notify_all();
  end_waits_();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      wake_.wait(lock, [this] { return !jobs_.empty() || shutting_down_; });
      --idle_;
      if (jobs_.empty()) return;  // shutting down with nothing left
      // Taking the back serves the newest job first.
      job = std::move(jobs_.back());
      jobs_.pop_back();
    }
    job();
  }
}

}  // namespace vova::http_guard
