/*
 * Tests the random API in three layers. fill_random and its wrappers run against a scripted or
 * failing source, and the read loop runs against scripted short, interrupted and failing reads.
 * SeedRng is checked for its deterministic stream of 48-byte labelled-hash blocks. Sources are
 * swapped through ScopedRandomSource, which restores the previous one at scope end.
 */
#include "vova/crypto/random.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>

#include "random_source/read_loop.h"
#include "vova/crypto/hash.h"
#include "vova/testing/random_source.h"

namespace vova::random_test {
namespace {

TEST(FillRandom, EmptyBufferNeverAsksTheSource) {
  // With a failing source any request would show as a failure, so the empty fill must succeed and
  // leave the call counter unchanged.
  testing::ScopedRandomSource failing(testing::failing_random());
  size_t before = testing::random_source_calls();
  EXPECT_TRUE(fill_random({}).has_value());
  EXPECT_EQ(testing::random_source_calls(), before);
}

TEST(FillRandom, AFailingSourceIsRngFailure) {
  testing::ScopedRandomSource failing(testing::failing_random());
  uint8_t buf[5];
  auto filled = fill_random(buf);
  ASSERT_FALSE(filled.has_value());
  EXPECT_EQ(filled.error(), CryptoError::rng_failure());
  auto array = random_array<32>();
  ASSERT_FALSE(array.has_value());
  EXPECT_EQ(array.error(), CryptoError::rng_failure());
  uint8_t one[1];
  EXPECT_FALSE(SystemRng().fill(one));
}

TEST(FillRandom, OneRequestPerCall) {
  testing::DeterministicRandom source(as_bytes("seed"));
  testing::ScopedRandomSource scoped(source.as_fill());
  uint8_t buf[100];
  ASSERT_TRUE(fill_random(buf).has_value());
  ASSERT_TRUE(random_array<16>().has_value());
  ASSERT_TRUE(random_array<7>().has_value());
  // Each call is one request of exactly its size: the 100 bytes are not split, and the two arrays
  // ask for 16 and 7.
  EXPECT_EQ(source.requests(), (std::vector<size_t>{100, 16, 7}));
}

// A scripted read call: each entry is what one call returns (a byte count, or -1 with the
// given errno). The buffer gets the running byte index, so gaps or overlaps would show.
struct ScriptedReads {
  struct Step {
    ssize_t result;
    int error = 0;
  };
  std::deque<Step> steps;
  size_t delivered = 0;
  size_t calls = 0;

  ssize_t operator()(uint8_t* out, size_t n) {
    ++calls;
    if (steps.empty()) return -1;
    Step step = steps.front();
    steps.pop_front();
    if (step.result < 0) {
      errno = step.error;
      return -1;
    }
    // Writes stop at n, so the "more than asked" step, which claims 11 bytes for a 10-byte buffer,
    // stays in bounds; delivered still advances by the full claim.
    for (ssize_t i = 0; i < step.result && static_cast<size_t>(i) < n; ++i) {
      out[i] = static_cast<uint8_t>(delivered + i);
    }
    delivered += static_cast<size_t>(step.result);
    return step.result;
  }
};

TEST(ReadLoop, LoopsUntilFullAndFailsOnlyOnARealError) {
  struct Case {
    const char* name;
    std::deque<ScriptedReads::Step> steps;
    bool ok;
    size_t calls;
  };
  // Worked case: "short reads" delivers 3, 1 and 6 bytes, so the loop moves to offsets 3 and 4 and
  // ends at 10 after three calls; each EINTR step costs a call without moving the buffer.
  const Case cases[] = {
      {"one full read", {{10}}, true, 1},
      {"short reads", {{3}, {1}, {6}}, true, 3},
      {"interrupted, then full", {{-1, EINTR}, {4}, {-1, EINTR}, {6}}, true, 4},
      {"error after a short read", {{4}, {-1, EIO}}, false, 2},
      {"immediate error", {{-1, ENOSYS}}, false, 1},
      {"source delivers nothing", {{0}}, false, 1},
      {"more than asked", {{11}}, false, 1},
  };
  for (const Case& c : cases) {
    ScriptedReads reads{c.steps};
    uint8_t buf[10] = {};
    bool ok = detail::fill_with_reads(buf, sizeof(buf), std::ref(reads));
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(reads.calls, c.calls) << c.name;
    if (c.ok) {
      // Because ScriptedReads writes the running index, buf[i] == i proves that every offset was
      // filled exactly once and in order.
      for (size_t i = 0; i < sizeof(buf); ++i) EXPECT_EQ(buf[i], i) << c.name;
    }
  }
}

// 32 distinct bytes, 0x30 through 0x4F.
const std::array<uint8_t, 32> kSeed = [] {
  std::array<uint8_t, 32> s;
  for (size_t i = 0; i < 32; ++i) s[i] = static_cast<uint8_t>(0x30 + i);
  return s;
}();

// Concatenates successive fills of the given sizes from one SeedRng, so the same stream can be
// drawn in different cuts.
Bytes draw(SeedRng& rng, std::initializer_list<size_t> pieces) {
  Bytes out;
  for (size_t n : pieces) {
    Bytes piece(n);
    EXPECT_TRUE(rng.fill(piece));
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return out;
}

TEST(SeedRng, BlocksAreLabelledHashesOfDomainSeedAndCounter) {
  SeedRng rng(kFrodoKeygenDomain, kSeed);
  Bytes stream = draw(rng, {96});
  // 96 bytes are exactly blocks 0 and 1; the counter is 8 bytes big-endian, so n lands in the last
  // byte.
  for (uint8_t n : {0, 1}) {
    const uint8_t counter[8] = {0, 0, 0, 0, 0, 0, 0, n};
    Digest48 block = labelled_hash("vova/v1/seed-rng",
                                   {as_bytes(kFrodoKeygenDomain), kSeed, counter});
    EXPECT_TRUE(std::equal(block.begin(), block.end(), stream.begin() + 48 * n)) << int(n);
  }
}

TEST(SeedRng, StreamDoesNotDependOnHowItIsDrawn) {
  SeedRng whole(kFrodoKeygenDomain, kSeed);
  const Bytes expected = draw(whole, {112});
  // 112 = 48 + 48 + 16: three blocks were produced, and 16 bytes of the third are used.
  EXPECT_EQ(whole.counter(), 3u);
  EXPECT_EQ(whole.position(), 16u);
  // The cuts include a one-byte draw, draws that cross a block edge, and empty draws, which must
  // not move the counter or the position.
  for (auto pieces : {std::initializer_list<size_t>{48, 48, 16}, {1, 111}, {100, 12},
                      {0, 112, 0}}) {
    SeedRng rng(kFrodoKeygenDomain, kSeed);
    EXPECT_EQ(draw(rng, pieces), expected);
    EXPECT_EQ(rng.counter(), 3u);
    EXPECT_EQ(rng.position(), 16u);
  }
}

TEST(SeedRng, EveryBlockDependsOnDomainAndSeed) {
  std::array<uint8_t, 32> other_seed = kSeed;
  // Flips one bit of the last seed byte; each of the three 48-byte blocks must differ, not only
  // the first.
  other_seed[31] ^= 1;
  SeedRng base(kFrodoKeygenDomain, kSeed);
  SeedRng seed_changed(kFrodoKeygenDomain, other_seed);
  SeedRng domain_changed("frodokem1344shake-keygeN", kSeed);
  const Bytes a = draw(base, {144});
  const Bytes b = draw(seed_changed, {144});
  const Bytes c = draw(domain_changed, {144});
  for (size_t block = 0; block < 3; ++block) {
    auto slice = [&](const Bytes& s) {
      return Bytes(s.begin() + 48 * block, s.begin() + 48 * (block + 1));
    };
    EXPECT_NE(slice(a), slice(b)) << block;
    EXPECT_NE(slice(a), slice(c)) << block;
  }
  SeedRng again(kFrodoKeygenDomain, kSeed);
  EXPECT_EQ(draw(again, {144}), a);
}

TEST(SeedRng, WipeZeroesSeedAndBlock) {
  SeedRng rng(kFrodoKeygenDomain, kSeed);
  // Drawing 20 bytes leaves a partly used block in the rng before the wipe.
  draw(rng, {20});
  rng.wipe();
  for (uint8_t b : rng.seed_for_testing()) EXPECT_EQ(b, 0);
  for (uint8_t b : rng.block_for_testing()) EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace vova::random_test
