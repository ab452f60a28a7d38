#include "chunk_transcript.h"

#include <system_error>
#include <utility>

namespace vova {

ChunkTranscript::~ChunkTranscript() { stop(); }

void ChunkTranscript::absorb(const Job& job) {
  hasher_.add_part(ByteView(&job.kind, 1));
  hasher_.add_part(job.ciphertext);
}

Bytes ChunkTranscript::take_buffer() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !free_.empty() || buffers_out_ < kBuffers; });
  if (free_.empty()) {
    ++buffers_out_;
    return Bytes();
  }
  Bytes buffer = std::move(free_.back());
  free_.pop_back();
  return buffer;
}

void ChunkTranscript::add_chunk(uint8_t kind, Bytes ciphertext) {
  Job job{kind, std::move(ciphertext)};
  // The first chunk is hashed here: one-chunk envelopes are the common case and a thread
  // would cost more than it saves. Without a thread to be had, every chunk is.
  if (++chunks_ > 1 && !helper_ && !inline_only_) {
    try {
      helper_.emplace([this] { run(); });
    } catch (const std::system_error&) {
      inline_only_ = true;
    }
  }
  if (!helper_) {
    absorb(job);
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(job.ciphertext));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(job));
  }
  changed_.notify_all();
}

void ChunkTranscript::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return closing_ || !pending_.empty(); });
    if (pending_.empty()) return;
    Job job = std::move(pending_.front());
    pending_.pop_front();
    lock.unlock();
    absorb(job);
    lock.lock();
    free_.push_back(std::move(job.ciphertext));
    changed_.notify_all();
  }
}

void ChunkTranscript::stop() {
  if (!helper_) return;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  helper_->join();
  helper_.reset();
}

Digest48 ChunkTranscript::finish() {
  // The helper drains what is queued before it sees `closing_` with an empty queue.
  stop();
  return hasher_.finish();
}

}  // namespace vova
