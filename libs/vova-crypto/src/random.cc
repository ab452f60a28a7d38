/*
 * Supplies random bytes two ways. fill_random and SystemRng read from the operating system.
 * SeedRng expands a 32-byte seed into a deterministic stream: each block is a labelled hash of the
 * domain, the seed and a big-endian counter, and bytes are served from a buffered block across
 * calls, so split requests yield the same stream as one large request.
 */
#include "vova/crypto/random.h"

#include <algorithm>

#include "random_source/os_random.h"
#include "vova/crypto/hash.h"

namespace vova {

CryptoResult<void> fill_random(MutableByteView out) {
  // An empty request succeeds without touching the OS source.
  if (out.empty()) return {};
  if (!detail::os_random_fill(out.data(), out.size())) {
    return std::unexpected(CryptoError::rng_failure());
  }
  return {};
}

// Reports failure as false instead of a CryptoError.
bool SystemRng::fill(MutableByteView out) {
  return out.empty() || detail::os_random_fill(out.data(), out.size());
}

SeedRng::SeedRng(std::string_view domain, std::span<const uint8_t, 32> seed)
    : domain_(domain), seed_(seed) {}

bool SeedRng::fill(MutableByteView out) {
  size_t done = 0;
  while (done < out.size()) {
    // A new block is made only when the buffered one is used up. The counter then advances, so no
    // block repeats.
    if (position_ == kBlockSize) {
      uint8_t counter_be[8];
      for (int i = 0; i < 8; ++i) counter_be[i] = static_cast<uint8_t>(counter_ >> (56 - 8 * i));
      Digest48 block = labelled_hash("vova/v1/seed-rng",
                                     {as_bytes(domain_), ByteView(seed_), ByteView(counter_be)});
      std::copy(block.begin(), block.end(), block_.data());
      // The temporary digest is wiped once copied into block_.
      secure_wipe(block.data(), block.size());
      ++counter_;
      position_ = 0;
    }
    // Takes whatever is left in the block, up to the remaining request. A request larger than the
    // rest spans blocks over loop passes.
    size_t take = std::min(kBlockSize - position_, out.size() - done);
    std::copy_n(block_.data() + position_, take, out.data() + done);
    position_ += take;
    done += take;
  }
  return true;
}

// Only the seed and the buffered block are wiped; counter_ and position_ keep their values.
void SeedRng::wipe() {
  secure_wipe(seed_.data(), seed_.size());
  secure_wipe(block_.data(), block_.size());
}

}  // namespace vova
