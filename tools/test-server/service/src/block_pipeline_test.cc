// Every stage must see exactly the bytes appended, in order and cut into whole blocks, even
// when a slow stage keeps the filling thread waiting for a block to come free.
#include "block_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vova::test_server {
namespace {

constexpr size_t kBlockSize = 8;

std::string pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// The blocks one stage was handed.
struct Seen {
  std::vector<std::string> blocks;
  BlockPipeline::Stage stage(std::chrono::microseconds delay = {}) {
    return [this, delay](ByteView block) {
      if (delay.count() > 0) std::this_thread::sleep_for(delay);
      blocks.emplace_back(reinterpret_cast<const char*>(block.data()), block.size());
    };
  }
};

TEST(BlockPipeline, EveryStageGetsTheBytesInOrderInWholeBlocks) {
  struct Case {
    const char* what;
    size_t size;
    size_t piece;
    std::chrono::microseconds slow_stage_delay;
  };
  const Case cases[] = {
      {"nothing", 0, 4, {}},
      {"less than a block", 5, 4, {}},
      {"exactly one block", kBlockSize, 4, {}},
      {"one byte past a block", kBlockSize + 1, 4, {}},
      {"pieces across block edges", 10 * kBlockSize + 3, 5, {}},
      {"pieces larger than a block", 10 * kBlockSize, 3 * kBlockSize + 1, {}},
      // Far more blocks than are reused in turn: a block refilled before the slow stage
      // had it would show up as wrong bytes there.
      {"a slow stage", 40 * kBlockSize + 1, 3, std::chrono::microseconds(300)},
  };
  for (const Case& c : cases) {
    const std::string bytes = pattern(c.size);
    Seen fast, slow;
    {
      BlockPipeline pipeline(kBlockSize, {fast.stage(), slow.stage(c.slow_stage_delay)});
      for (size_t at = 0; at < bytes.size(); at += c.piece) {
        pipeline.append(bytes.data() + at, std::min(c.piece, bytes.size() - at));
      }
      pipeline.finish();
      // Read before the workers are stopped: finish alone must make the results visible.
      for (const Seen* seen : {&fast, &slow}) {
        std::string joined;
        for (size_t n = 0; n < seen->blocks.size(); ++n) {
          const std::string& block = seen->blocks[n];
          EXPECT_FALSE(block.empty()) << c.what;
          if (n + 1 < seen->blocks.size()) {
            EXPECT_EQ(block.size(), kBlockSize) << c.what;
          }
          joined += block;
        }
        EXPECT_EQ(joined, bytes) << c.what;
      }
    }
  }
}

TEST(BlockPipeline, DroppedUnfinishedItStopsItsWorkers) {
  Seen seen;
  BlockPipeline pipeline(kBlockSize, {seen.stage(std::chrono::microseconds(300))});
  const std::string bytes = pattern(3 * kBlockSize + 2);
  pipeline.append(bytes.data(), bytes.size());
  // Leaving the scope must join the worker, whether or not it has had every block.
}

}  // namespace
}  // namespace vova::test_server
