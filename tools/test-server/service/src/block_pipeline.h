// Bytes that arrive in small pieces, gathered into blocks that each stage takes in order on
// a worker thread of its own, all stages reading the same block at once, while the filling
// thread goes on with the next block. A few blocks are reused in turn, so memory stays
// bounded: filling waits while every block is still with some stage.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vova/crypto/bytes.h"

namespace vova::test_server {

class BlockPipeline {
 public:
  // Must not throw. A stage whose thread cannot be started runs on the filling thread.
  using Stage = std::function<void(ByteView block)>;

  BlockPipeline(size_t block_size, std::vector<Stage> stages);
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;
  // Stops the workers; blocks they have not taken yet are dropped.
  ~BlockPipeline();

  // Adds bytes to the block being filled, passing each block on as soon as it is full.
  void append(const char* data, size_t n);
  // Passes on what the last block holds and waits until every stage has had every block:
  // what the stages wrote is then safe to read on this thread.
  void finish();

 private:
  struct Worker {
    Stage stage;
    uint64_t done = 0;  // blocks this stage has had
    std::thread thread;
  };
  static constexpr size_t kBlocks = 4;

  void pass_on();
  void serve(Worker& worker);
  bool all_done_before(uint64_t count) const;

  const size_t block_size_;
  std::vector<std::string> blocks_;
  std::vector<Worker> workers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t passed_ = 0;  // blocks passed on
  bool stopping_ = false;
};

}  // namespace vova::test_server
