/*
 * Scriptable random source linked into tests. One mutex guards the installed RandomFill and a call
 * counter. os_random_fill counts each call, then runs the installed fill, or getrandom when none
 * is installed. ScopedRandomSource swaps a fill in for its lifetime and restores the previous one.
 * DeterministicRandom answers from a seeded stream and logs each request size.
 */
#include <sys/random.h>

#include <mutex>
#include <utility>

#include "random_source/os_random.h"
#include "random_source/read_loop.h"
#include "vova/testing/random_source.h"

namespace vova {
namespace {

std::mutex& source_mutex() {
  static std::mutex m;
  return m;
}

testing::RandomFill& current_source() {
  static testing::RandomFill fill;
  return fill;
}

size_t& call_count() {
  static size_t n = 0;
  return n;
}

}  // namespace

bool detail::os_random_fill(uint8_t* out, size_t n) {
  testing::RandomFill fill;
  {
    std::lock_guard lock(source_mutex());
    ++call_count();
    // The fill is copied out so it runs without the lock held, and a fill that itself asks for
    // randomness does not deadlock.
    fill = current_source();
  }
  if (fill) return fill(out, n);
  return fill_with_reads(out, n, [](uint8_t* p, size_t k) { return getrandom(p, k, 0); });
}

namespace testing {

ScopedRandomSource::ScopedRandomSource(RandomFill fill) {
  std::lock_guard lock(source_mutex());
  previous_ = std::exchange(current_source(), std::move(fill));
}

ScopedRandomSource::~ScopedRandomSource() {
  std::lock_guard lock(source_mutex());
  current_source() = std::move(previous_);
}

size_t random_source_calls() {
  std::lock_guard lock(source_mutex());
  return call_count();
}

RandomFill failing_random() {
  return [](uint8_t*, size_t) { return false; };
}

DeterministicRandom::DeterministicRandom(ByteView seed, long fail_at_request)
    : fail_at_(fail_at_request) {
  stream_.absorb(seed);
}

bool DeterministicRandom::fill(uint8_t* out, size_t n) {
  long index = static_cast<long>(requests_.size());
  requests_.push_back(n);
  // fail_at_ is a zero-based request index, and the failing request is still logged in requests_.
  if (index == fail_at_) return false;
  stream_.squeeze({out, n});
  return true;
}

RandomFill DeterministicRandom::as_fill() {
  // Captures this, so the DeterministicRandom must outlive every use of the returned fill.
  return [this](uint8_t* out, size_t n) { return fill(out, n); };
}

}  // namespace testing
}  // namespace vova
