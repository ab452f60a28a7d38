// The workers of a GuardedServer: a fixed number of threads that serve the newest waiting
// connection first. When a connection arrives and no worker is free, `make_room` is asked
// to close a connection that only holds its worker, so that the new one is served next
// instead of behind every connection that came before it. At shutdown, `end_waits` is
// asked to close those that wait for their peer, so that stopping does not wait on them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace vova::http_guard {

class WorkerPool final : public httplib::TaskQueue {
 public:
  WorkerPool(size_t workers, std::function<void()> make_room, std::function<void()> end_waits);
  ~WorkerPool() override = default;

  void enqueue(std::function<void()> job) override;
  // Serves the jobs still waiting, then ends the threads.
  void shutdown() override;

 private:
  void work();

  std::function<void()> make_room_;
  std::function<void()> end_waits_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::function<void()>> jobs_;  // the newest last
  size_t idle_ = 0;
  bool shutting_down_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vova::http_guard
