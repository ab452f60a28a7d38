#include "growing_file.h"

namespace vova::client {

void FileGrowth::grew() {
  {
    std::lock_guard lock(mutex_);
    ++growth_;
  }
  changed_.notify_all();
}

void FileGrowth::ended(bool complete) {
  {
    std::lock_guard lock(mutex_);
    ended_ = complete;
  }
  changed_.notify_all();
}

FileGrowth::Seen FileGrowth::seen() {
  std::lock_guard lock(mutex_);
  return {growth_, ended_};
}

void FileGrowth::wait_past(uint64_t growth) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return growth_ != growth || ended_.has_value(); });
}

IoResult<size_t> GrowingFileSink::write(ByteView bytes) {
  if (stop_.load()) {
    stopped_ = true;
    return std::unexpected(IoError{"stopped"});
  }
  auto wrote = file_.write(bytes);
  // Small writes (an envelope's length fields) wait in the writer's buffer; a large one (a
  // chunk) is followed by a flush, so that the reader sees everything up to its end.
  if (wrote && bytes.size() >= kFileBufferSize) {
    if (auto flushed = file_.flush(); !flushed) return std::unexpected(flushed.error());
    growth_.grew();
  }
  return wrote;
}

IoResult<void> GrowingFileSink::flush() {
  auto flushed = file_.flush();
  if (flushed) growth_.grew();
  return flushed;
}

IoResult<size_t> GrowingFileReader::read(MutableByteView out) {
  for (;;) {
    // Taken before the read: growth after it wakes the wait below, never slips past it.
    const FileGrowth::Seen before = growth_.seen();
    if (!file_) {
      auto opened = FileReader::open(path_);
      // Until the writer has ended, a file that cannot be opened is one not yet made.
      if (opened) {
        file_.emplace(std::move(*opened));
      } else if (before.ended) {
        return std::unexpected(*before.ended ? opened.error() : IoError{"the file's writer failed"});
      }
    }
    if (file_) {
      auto n = file_->read(out);
      if (!n || *n > 0 || out.empty()) return n;
    }
    if (before.ended) {
      if (*before.ended) return 0;
      return std::unexpected(IoError{"the file's writer failed"});
    }
    growth_.wait_past(before.growth);
  }
}

}  // namespace vova::client
