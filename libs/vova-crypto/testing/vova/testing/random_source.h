// The random source of test executables: the system source by default, replaceable for
// the lifetime of a ScopedRandomSource by a failing or a deterministic one. Only test
// executables link it; programs link the system source and have no such switch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "vova/crypto/bytes.h"
#include "vova/crypto/keccak.h"

namespace vova::testing {

using RandomFill = std::function<bool(uint8_t* out, size_t n)>;

class ScopedRandomSource {
 public:
  explicit ScopedRandomSource(RandomFill fill);
  ScopedRandomSource(const ScopedRandomSource&) = delete;
  ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;
  ~ScopedRandomSource();

 private:
  RandomFill previous_;
};

// Number of requests that reached the source (any source) since the process started.
size_t random_source_calls();

// A source that fails every request.
RandomFill failing_random();

// A reproducible stream (SHAKE256 of a seed) that records the size of every request and
// can be told to fail at the k-th request (counting from 0).
class DeterministicRandom {
 public:
  explicit DeterministicRandom(ByteView seed, long fail_at_request = -1);

  bool fill(uint8_t* out, size_t n);
  RandomFill as_fill();
  const std::vector<size_t>& requests() const { return requests_; }

 private:
  Shake256 stream_;
  long fail_at_;
  std::vector<size_t> requests_;
};

}  // namespace vova::testing
