// A file read while another thread is still writing it, so that an envelope can be uploaded
// while it is sealed. The writer reports each time the file has grown and, once, that it has
// ended; a read that meets the current end of the file waits for either. Bytes are read only
// as the file holds them, so a reader never sees more than the writer put on disk.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "vova/envelope/byte_io.h"
#include "vova/envelope/file_io.h"

namespace vova::client {

// The writer's side, shared with every reader of the file.
class FileGrowth {
 public:
  void grew();
  // No more bytes will come; `complete` false: the writing failed, and a reader at the end
  // of what arrived gets an error instead of the end of data.
  void ended(bool complete);

 private:
  friend class GrowingFileReader;
  struct Seen {
    uint64_t growth;
    std::optional<bool> ended;
  };
  Seen seen();
  // Returns once the file has grown since `growth` or the writer has ended.
  void wait_past(uint64_t growth);

  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t growth_ = 0;
  std::optional<bool> ended_;
};

// The writer's sink: passes bytes on to `file` and reports growth each time a large write
// has put everything so far into the file. Once `stop` is set, writes fail, so that a writer
// whose reader has given up ends early.
class GrowingFileSink final : public ByteSink {
 public:
  GrowingFileSink(FileWriter& file, FileGrowth& growth, const std::atomic<bool>& stop)
      : file_(file), growth_(growth), stop_(stop) {}

  IoResult<size_t> write(ByteView bytes) override;
  IoResult<void> flush() override;
  // A write was refused because `stop` was set.
  bool stopped() const { return stopped_.load(); }

 private:
  FileWriter& file_;
  FileGrowth& growth_;
  const std::atomic<bool>& stop_;
  std::atomic<bool> stopped_{false};
};

class GrowingFileReader final : public ByteSource {
 public:
  // The file need not exist yet: it is opened once the writer has made it.
  GrowingFileReader(std::filesystem::path path, FileGrowth& growth)
      : path_(std::move(path)), growth_(growth) {}

  IoResult<size_t> read(MutableByteView out) override;

 private:
  std::filesystem::path path_;
  FileGrowth& growth_;
  std::optional<FileReader> file_;
};

}  // namespace vova::client
