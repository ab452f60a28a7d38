/*
 * Gathers appended bytes into a ring of kBlocks reused strings and hands each full block to every
 * stage, with one worker thread per stage, all under one mutex and condition variable. passed_
 * counts blocks handed on and each worker's done counts blocks it has finished, so a worker runs
 * block done % kBlocks while done < passed_. A slot is cleared for refilling only once every stage
 * has finished the block kBlocks back, and finish waits until all stages reach passed_. Stages
 * left without a thread run inline inside pass_on.
 */
#include "block_pipeline.h"

#include <algorithm>
#include <system_error>

namespace vova::test_server {

BlockPipeline::BlockPipeline(size_t block_size, std::vector<Stage> stages)
    : block_size_(block_size), blocks_(kBlocks), workers_(stages.size()) {
  for (std::string& block : blocks_) block.reserve(block_size_);
  for (size_t i = 0; i < stages.size(); ++i) {
    Worker& worker = workers_[i];
    worker.stage = std::move(stages[i]);
    try {
      worker.thread = std::thread([this, &worker] { serve(worker); });
    } catch (const std::system_error&) {
      // Left without a thread: pass_on runs this stage itself.
    }
  }
}

BlockPipeline::~BlockPipeline() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (Worker& worker : workers_) {
    if (worker.thread.joinable()) worker.thread.join();
  }
}

void BlockPipeline::append(const char* data, size_t n) {
  while (n > 0) {
    std::string& block = blocks_[passed_ % kBlocks];
    // Takes at most the room left in the current block: with block_size 8, a block holding 5 and n
    // = 10, it takes 3, passes the full block on and loops for the other 7.
    const size_t taken = std::min(n, block_size_ - block.size());
    block.append(data, taken);
    data += taken;
    n -= taken;
    if (block.size() == block_size_) pass_on();
  }
}

void BlockPipeline::finish() {
  if (!blocks_[passed_ % kBlocks].empty()) pass_on();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return all_done_before(passed_); });
}

void BlockPipeline::pass_on() {
  const std::string& block = blocks_[passed_ % kBlocks];
  for (Worker& worker : workers_) {
    if (!worker.thread.joinable()) worker.stage(as_bytes(block));
  }
  std::unique_lock lock(mutex_);
  for (Worker& worker : workers_) {
    if (!worker.thread.joinable()) ++worker.done;
  }
  ++passed_;
  changed_.notify_all();
  // The next block to fill is the one passed on kBlocks blocks ago.
  changed_.wait(lock, [&] { return passed_ < kBlocks || all_done_before(passed_ - kBlocks + 1); });
  blocks_[passed_ % kBlocks].clear();
}

void BlockPipeline::serve(Worker& worker) {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || worker.done < passed_; });
    if (stopping_) return;
    const std::string& block = blocks_[worker.done % kBlocks];
    lock.unlock();
    worker.stage(as_bytes(block));
    lock.lock();
    ++worker.done;
    changed_.notify_all();
  }
}

bool BlockPipeline::all_done_before(uint64_t count) const {
  return std::ranges::all_of(workers_, [&](const Worker& worker) { return worker.done >= count; });
}

}  // namespace vova::test_server
