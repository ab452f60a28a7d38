#include "pq/ml_kem_sponge_x4.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "keccak4x.h"
#include "little_endian.h"
#include "vova/crypto/secure.h"

namespace vova::pq::ml_kem_internal {
namespace {

constexpr size_t kWays = 4;
constexpr size_t kStateBytes = 200;

struct Lane {
  const SpongeJob* job = nullptr;
  size_t absorbed = 0;  // input bytes taken
  size_t squeezed = 0;  // output bytes given
  bool padded = false;  // the final block is in: squeeze after the next permutation
};

class SpongesX4 {
 public:
  ~SpongesX4() {
    secure_wipe(state_, sizeof(state_));
    secure_wipe(block_, sizeof(block_));
  }

  // Starts job in lane w: a clear state and its first block.
  void start(size_t w, const SpongeJob& job) {
    if (job.rate % 8 != 0 || job.rate >= kStateBytes) std::abort();
    lanes_[w] = Lane{&job};
    for (auto& word : state_) word[w] = 0;
    absorb_block(w);
  }

  // XORs the next block into lane w: a whole block of input, or the rest of the input with
  // the padding (one more block when the input fills its last block exactly).
  void absorb_block(size_t w) {
    Lane& lane = lanes_[w];
    const SpongeJob& job = *lane.job;
    const size_t left = job.input.size() - lane.absorbed;
    const uint8_t* block = job.input.data() + lane.absorbed;
    if (left >= job.rate) {
      lane.absorbed += job.rate;
    } else {
      std::fill(std::copy_n(block, left, block_), block_ + job.rate, 0);
      block_[left] ^= job.domain;
      block_[job.rate - 1] ^= 0x80;
      block = block_;
      lane.absorbed = job.input.size();
      lane.padded = true;
    }
    for (size_t i = 0; i < job.rate / 8; ++i) state_[i][w] ^= load_le64(block + 8 * i);
  }

  // After a permutation: the next block, or output; true while lane w still needs
  // permutations.
  bool step(size_t w) {
    Lane& lane = lanes_[w];
    if (!lane.padded) {
      absorb_block(w);
      return true;
    }
    const SpongeJob& job = *lane.job;
    const size_t n = std::min(job.rate, job.output.size() - lane.squeezed);
    uint8_t* out = job.output.data() + lane.squeezed;
    for (size_t i = 0; i < n / 8; ++i) store_le64(out + 8 * i, state_[i][w]);
    if (n % 8 != 0) {
      store_le64(block_, state_[n / 8][w]);
      std::memcpy(out + n / 8 * 8, block_, n % 8);
    }
    lane.squeezed += n;
    return lane.squeezed < job.output.size();
  }

  void permute() { keccak_f1600_x4(state_); }

  bool busy(size_t w) const { return lanes_[w].job != nullptr; }
  void stop(size_t w) { lanes_[w].job = nullptr; }

 private:
  KeccakLanesX4 state_ = {};
  uint8_t block_[kStateBytes] = {};
  Lane lanes_[kWays];
};

// The permutations a job needs: one per input block (the padding included) and one more per
// further output block.
size_t permutations(const SpongeJob& job) {
  const size_t out_blocks = (job.output.size() + job.rate - 1) / job.rate;
  return job.input.size() / job.rate + std::max<size_t>(out_blocks, 1);
}

}  // namespace

void run_sponges_x4(std::span<const SpongeJob> all) {
  if (all.size() > kMaxSpongeJobs) std::abort();
  const SpongeJob* order[kMaxSpongeJobs];
  for (size_t i = 0; i < all.size(); ++i) order[i] = &all[i];
  // Longest first; equal lengths keep their order (the pointers follow the array).
  std::sort(order, order + all.size(), [](const SpongeJob* a, const SpongeJob* b) {
    const size_t pa = permutations(*a), pb = permutations(*b);
    return pa != pb ? pa > pb : a < b;
  });
  const std::span<const SpongeJob* const> jobs(order, all.size());

  SpongesX4 sponges;
  size_t next = 0;
  for (size_t w = 0; w < kWays && next < jobs.size(); ++w) sponges.start(w, *jobs[next++]);
  bool any = !jobs.empty();
  while (any) {
    sponges.permute();
    any = false;
    for (size_t w = 0; w < kWays; ++w) {
      if (!sponges.busy(w) || sponges.step(w)) {
        any = any || sponges.busy(w);
        continue;
      }
      if (next < jobs.size()) {
        sponges.start(w, *jobs[next++]);
        any = true;
      } else {
        sponges.stop(w);
      }
    }
  }
}

}  // namespace vova::pq::ml_kem_internal
