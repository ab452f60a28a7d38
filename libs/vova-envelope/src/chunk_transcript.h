// The transcript of the data chunks, hashed beside the encryption. SHA-384 over every
// ciphertext byte is the slowest step of a seal or an open, so once an envelope has a
// second chunk a helper thread takes over the hashing: the caller's thread reads, encrypts
// or decrypts and writes chunk n+1 while the helper absorbs chunk n. The parts reach the
// hasher in exactly the order they are added, so the digest is the one a single thread
// computes. Envelopes of one chunk (every message) never start the thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "vova/crypto/bytes.h"
#include "vova/crypto/hash.h"

namespace vova {

class ChunkTranscript {
 public:
  // Takes over `hasher`, which must not be used again until finish() has returned.
  explicit ChunkTranscript(LabelledHasher& hasher) : hasher_(hasher) {}
  ChunkTranscript(const ChunkTranscript&) = delete;
  ChunkTranscript& operator=(const ChunkTranscript&) = delete;
  ~ChunkTranscript();

  // A buffer for the next chunk's ciphertext; waits while every buffer is still being
  // hashed, so at most kBuffers ciphertexts exist at a time.
  Bytes take_buffer();
  // Absorbs the chunk's kind byte and ciphertext as two parts; the buffer comes back
  // through take_buffer once it has been hashed.
  void add_chunk(uint8_t kind, Bytes ciphertext);
  // Waits until every chunk has been absorbed and the helper has stopped.
  Digest48 finish();

 private:
  static constexpr size_t kBuffers = 3;
  struct Job {
    uint8_t kind;
    Bytes ciphertext;
  };

  void absorb(const Job& job);
  void run();
  void stop();

  LabelledHasher& hasher_;
  size_t chunks_ = 0;
  std::optional<std::thread> helper_;
  bool inline_only_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> pending_;
  std::vector<Bytes> free_;
  size_t buffers_out_ = 0;
  bool closing_ = false;
};

}  // namespace vova
