/*
 * Runs posted jobs on a fixed set of threads that share one deque under one mutex. post queues a
 * job and wakes one worker. The destructor lets workers drain the queue before exiting, while stop
 * discards queued jobs and refuses new ones. running_ counts live workers, and join_until waits on
 * it to reach zero.
 */
#include "vova/desktop/work_queue.h"

namespace vova::desktop {

WorkQueue::WorkQueue(size_t threads) : running_(threads) {
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkQueue::~WorkQueue() {
  {
    std::lock_guard lock(mutex_);
    // Only stopping is set, so workers finish the queued jobs before exiting.
    stopping_ = true;
  }
  ready_.notify_all();
  // After a successful join_until, threads_ is empty and nothing is joined twice.
  for (std::thread& t : threads_) t.join();
}

void WorkQueue::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (dropping_) return;  // `job` is destroyed outside the lock
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void WorkQueue::stop() {
  // Discarded jobs are destroyed when this local goes out of scope, after the lock is released.
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = dropping_ = true;
    dropped.swap(jobs_);
  }
  ready_.notify_all();
}

bool WorkQueue::join_until(std::chrono::steady_clock::time_point deadline) {
  {
    std::unique_lock lock(mutex_);
    // Returns false on timeout, leaving the threads for the destructor to join.
    if (!ended_.wait_until(lock, deadline, [this] { return running_ == 0; })) return false;
  }
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  return true;
}

void WorkQueue::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // A worker leaves only once the queue is empty.
      if (jobs_.empty()) {
        --running_;
        ended_.notify_all();
        return;
      }
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // The job runs outside the lock, so posting and other workers are not blocked.
    job();
  }
}

}  // namespace vova::desktop
