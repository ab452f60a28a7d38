/*
 * Provides a bounded in-memory byte pipe between one writer and one reader, which may run on
 * different threads and share a Channel through a shared_ptr. Each non-empty write copies its
 * bytes into one queued SecretBytes string. The writer waits while kPipeCapacity strings are
 * queued and the reader is still open. The reader consumes one string at a time, never joins two
 * strings in a single read, and returns 0 once the writer has closed and the queue is empty.
 * Closing either end clears that end's flag under the mutex and wakes the other side. Closing the
 * reader also drops the queued strings, so a waiting or later writer gets "pipe closed".
 */
#include "vova/envelope/pipe.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace vova {
namespace pipe_detail {

// `mutex` guards the queue and both flags. The writer waits on not_full and the reader waits on
// not_empty.
struct Channel {
  std::mutex mutex;
  std::condition_variable not_full;
  std::condition_variable not_empty;
  // SecretBytes wipes every string when it is released, whichever side releases it.
  std::deque<SecretBytes> queue;
  bool writer_open = true;
  bool reader_open = true;
};

}  // namespace pipe_detail

namespace {
const IoError kPipeClosed{"pipe closed"};
}

ChannelWriter::ChannelWriter(std::shared_ptr<pipe_detail::Channel> channel)
    : channel_(std::move(channel)) {}

ChannelWriter& ChannelWriter::operator=(ChannelWriter&& other) noexcept {
  if (this != &other) {
    // The end being replaced is closed first, so its peer sees it go instead of waiting forever.
    close();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

ChannelWriter::~ChannelWriter() { close(); }

void ChannelWriter::close() {
  // A null channel_ means this end is already closed or was moved from, so close is safe to call
  // twice.
  if (!channel_) return;
  {
    std::lock_guard lock(channel_->mutex);
    channel_->writer_open = false;
  }
  // The notify happens after unlocking, and wakes a reader blocked in read so it can return 0.
  channel_->not_empty.notify_all();
  channel_.reset();
}

IoResult<size_t> ChannelWriter::write(ByteView bytes) {
  // Nothing is queued for an empty write, so no empty string ever enters the queue.
  if (bytes.empty()) return 0;
  // The copy is made before the lock is taken, keeping the allocation out of the critical section.
  SecretBytes copy(bytes.begin(), bytes.end());
  pipe_detail::Channel& c = *channel_;
  {
    std::unique_lock lock(c.mutex);
    // The writer waits for room or for the reader to leave. A closed reader wins even when there
    // is room, so nothing is queued into a pipe nobody will read.
    c.not_full.wait(lock, [&] { return !c.reader_open || c.queue.size() < kPipeCapacity; });
    if (!c.reader_open) return std::unexpected(kPipeClosed);
    c.queue.push_back(std::move(copy));
  }
  c.not_empty.notify_one();
  // All bytes are accepted as one string, so the full size is always reported.
  return bytes.size();
}

ChannelReader::ChannelReader(std::shared_ptr<pipe_detail::Channel> channel)
    : channel_(std::move(channel)) {}

ChannelReader& ChannelReader::operator=(ChannelReader&& other) noexcept {
  if (this != &other) {
    close();
    channel_ = std::move(other.channel_);
    current_ = std::move(other.current_);
    position_ = other.position_;
  }
  return *this;
}

ChannelReader::~ChannelReader() { close(); }

void ChannelReader::close() {
  // The reader's current string is dropped even when channel_ is already null.
  current_ = SecretBytes();
  position_ = 0;
  if (!channel_) return;
  std::deque<SecretBytes> queued;
  {
    std::lock_guard lock(channel_->mutex);
    channel_->reader_open = false;
    // Queued strings are moved out under the lock and released only when `queued` goes out of
    // scope, after the mutex is free.
    queued.swap(channel_->queue);
  }
  channel_->not_full.notify_all();
  channel_.reset();
}

IoResult<size_t> ChannelReader::read(MutableByteView out) {
  if (out.empty() || !channel_) return 0;
  // Takes the next queued string only once the current one is used up. A string of 10 bytes read
  // with a 4-byte buffer returns 4 and then 6 before the next string is touched.
  while (position_ == current_.size()) {
    pipe_detail::Channel& c = *channel_;
    SecretBytes next;
    {
      std::unique_lock lock(c.mutex);
      c.not_empty.wait(lock, [&] { return !c.writer_open || !c.queue.empty(); });
      // After waking, an empty queue can only mean the writer has closed, so 0 signals end of
      // stream.
      if (c.queue.empty()) return 0;
      next = std::move(c.queue.front());
      c.queue.pop_front();
    }
    // One slot has been freed, so a single waiting writer is woken.
    c.not_full.notify_one();
    current_ = std::move(next);
    position_ = 0;
  }
  // A read never takes more than what remains of the current string, even when `out` has room for
  // more.
  const size_t n = std::min(out.size(), current_.size() - position_);
  std::copy_n(current_.begin() + position_, n, out.begin());
  position_ += n;
  return n;
}

// Both ends share one channel, which is freed once both have closed or been destroyed.
std::pair<ChannelWriter, ChannelReader> byte_pipe() {
  auto channel = std::make_shared<pipe_detail::Channel>();
  return {ChannelWriter(channel), ChannelReader(channel)};
}

}  // namespace vova
