// A bounded in-process byte pipe: a streaming open writes plaintext into one end on one
// thread while a streaming seal reads it from the other, so re-encrypting an envelope never
// puts its plaintext on disk. At most 8 strings wait in the pipe; each is one write and is
// wiped when released, wherever that happens (read past, left queued when the pipe is
// dropped, or a blocked write's copy when the reader goes away).
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include "vova/crypto/secure.h"
#include "vova/envelope/byte_io.h"

namespace vova {

inline constexpr size_t kPipeCapacity = 8;

namespace pipe_detail {
struct Channel;
}

// The sending end. Dropping it closes the pipe for writing: the reader drains what is
// queued and then sees end of data.
class ChannelWriter final : public ByteSink {
 public:
  explicit ChannelWriter(std::shared_ptr<pipe_detail::Channel> channel);
  ChannelWriter(ChannelWriter&&) noexcept = default;
  ChannelWriter& operator=(ChannelWriter&& other) noexcept;
  ~ChannelWriter() override;

  // Queues a copy of all the bytes as one string, waiting while 8 are queued; an empty
  // write queues nothing. Fails with "pipe closed" once the reader is gone.
  IoResult<size_t> write(ByteView bytes) override;
  IoResult<void> flush() override { return {}; }

 private:
  void close();
  std::shared_ptr<pipe_detail::Channel> channel_;
};

// The receiving end. A read returns at most the rest of the current string, so bytes come
// out in exactly the order and amount they went in; 0 means the writer is gone and the
// queue is empty. Dropping it closes the pipe: later writes fail with "pipe closed".
class ChannelReader final : public ByteSource {
 public:
  explicit ChannelReader(std::shared_ptr<pipe_detail::Channel> channel);
  ChannelReader(ChannelReader&&) noexcept = default;
  ChannelReader& operator=(ChannelReader&& other) noexcept;
  ~ChannelReader() override;

  IoResult<size_t> read(MutableByteView out) override;

 private:
  void close();
  std::shared_ptr<pipe_detail::Channel> channel_;
  SecretBytes current_;
  size_t position_ = 0;
};

std::pair<ChannelWriter, ChannelReader> byte_pipe();

}  // namespace vova
