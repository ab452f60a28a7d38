#include "vova/envelope/pipe.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>

#include "vova/testing/release_probe.h"

namespace vova {
namespace {

// A string of `n` bytes made of the marker, on the stack so that only the pipe's copies of
// it ever reach the heap.
template <size_t N>
std::array<uint8_t, N> marked() {
  std::array<uint8_t, N> out;
  for (size_t i = 0; i < N; ++i) out[i] = testing::kReleaseMarker[i % testing::kReleaseMarker.size()];
  return out;
}

using WatchReleases = testing::ReleaseProbe;

IoResult<size_t> read_some(ChannelReader& reader, size_t n) {
  std::array<uint8_t, 64> buffer;
  return reader.read(MutableByteView(buffer).first(n));
}

TEST(Pipe, ReadsNeverJoinTwoStrings) {
  auto [writer, reader] = byte_pipe();
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(writer.write(ByteView(bytes, 3)).value(), 3u);
  ASSERT_EQ(writer.write(ByteView()).value(), 0u);
  ASSERT_EQ(writer.write(ByteView(bytes + 3, 5)).value(), 5u);
  { auto dropped = std::move(writer); }
  for (size_t expected : {3u, 4u, 1u, 0u, 0u}) EXPECT_EQ(read_some(reader, 4).value(), expected);
}

TEST(Pipe, ReadReturnsOnlyTheRestOfTheCurrentString) {
  auto [writer, reader] = byte_pipe();
  const uint8_t bytes[10] = {};
  ASSERT_TRUE(writer.write(ByteView(bytes, 10)));
  ASSERT_TRUE(writer.write(ByteView(bytes, 10)));
  EXPECT_EQ(read_some(reader, 4).value(), 4u);
  EXPECT_EQ(read_some(reader, 64).value(), 6u);
  EXPECT_EQ(read_some(reader, 64).value(), 10u);
}

TEST(Pipe, QueuedStringsOutliveTheWriter) {
  auto [writer, reader] = byte_pipe();
  for (uint8_t i = 0; i < kPipeCapacity; ++i) ASSERT_TRUE(writer.write(ByteView(&i, 1)));
  { auto dropped = std::move(writer); }
  for (uint8_t i = 0; i < kPipeCapacity; ++i) {
    uint8_t b = 0xFF;
    ASSERT_EQ(reader.read(MutableByteView(&b, 1)).value(), 1u);
    EXPECT_EQ(b, i);
  }
  EXPECT_EQ(read_some(reader, 1).value(), 0u);
}

// The writer blocks on a full pipe and wakes with "pipe closed" when the reader goes; every
// string (read, queued, or the blocked writer's own copy) is wiped when released.
TEST(Pipe, DroppedReaderWakesTheWriterAndEveryStringIsWiped) {
  WatchReleases watch;
  auto [writer, reader] = byte_pipe();
  const auto secret = marked<512>();
  std::atomic<int> written{0};
  IoResult<size_t> last = 0;
  std::thread producer([&, w = std::move(writer)]() mutable {
    for (;;) {
      last = w.write(secret);
      if (!last) return;
      ++written;
    }
  });
  // One string read past, then the pipe fills up again behind it.
  std::array<uint8_t, 512> out;
  ASSERT_EQ(reader.read(out).value(), 512u);
  ASSERT_EQ(reader.read(MutableByteView(out).first(1)).value(), 1u);
  std::memset(out.data(), 0, out.size());
  while (written < static_cast<int>(kPipeCapacity) + 2) std::this_thread::yield();
  { auto dropped = std::move(reader); }
  producer.join();
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error().text, "pipe closed");
  EXPECT_EQ(watch.unwiped(), 0);
}

TEST(Pipe, StringsLeftWhenBothEndsGoAreWiped) {
  WatchReleases watch;
  {
    auto [writer, reader] = byte_pipe();
    const auto secret = marked<100>();
    for (size_t i = 0; i < 5; ++i) ASSERT_TRUE(writer.write(secret));
  }
  EXPECT_EQ(watch.unwiped(), 0);
}

// Bytes come out in the order and amount they went in, whatever the piece sizes on either
// side; run under ThreadSanitizer in CI.
TEST(Pipe, ConcurrentTransferKeepsEveryByte) {
  auto [writer, reader] = byte_pipe();
  Bytes input(1 << 20);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  std::thread producer([&, w = std::move(writer)]() mutable {
    size_t offset = 0;
    for (size_t piece = 0; offset < input.size(); piece = (piece * 7 + 13) % 5000) {
      const size_t n = std::min(piece, input.size() - offset);
      ASSERT_TRUE(w.write(ByteView(input).subspan(offset, n)));
      offset += n;
    }
  });
  Bytes output;
  std::array<uint8_t, 4096> buffer;
  for (size_t ask = 1;; ask = (ask * 31 + 97) % buffer.size() + 1) {
    auto n = reader.read(MutableByteView(buffer).first(ask));
    ASSERT_TRUE(n);
    if (*n == 0) break;
    output.insert(output.end(), buffer.begin(), buffer.begin() + *n);
  }
  producer.join();
  EXPECT_EQ(output, input);
}

}  // namespace
}  // namespace vova
