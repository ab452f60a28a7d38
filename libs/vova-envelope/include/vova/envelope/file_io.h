// Buffered file reading and writing behind the ByteSource and ByteSink interfaces. Both
// own their descriptor and close it when dropped. A FileWriter never flushes on its own:
// bytes still buffered when it is dropped are discarded, so a failed seal or open leaves
// nothing behind that the caller did not ask to keep.
#pragma once

#include <cstddef>
#include <filesystem>

#include "vova/envelope/byte_io.h"

namespace vova {

inline constexpr size_t kFileBufferSize = 64 * 1024;

class FileReader final : public ByteSource {
 public:
  static IoResult<FileReader> open(const std::filesystem::path& path);
  explicit FileReader(int fd);
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  ~FileReader() override;

  IoResult<size_t> read(MutableByteView out) override;

 private:
  int fd_;
  Bytes buffer_;
  size_t start_ = 0;
  size_t end_ = 0;
};

class FileWriter final : public ByteSink {
 public:
  // Creates or truncates the file (mode 0600 when it is created).
  static IoResult<FileWriter> create(const std::filesystem::path& path);
  explicit FileWriter(int fd);
  FileWriter(FileWriter&& other) noexcept;
  FileWriter& operator=(FileWriter&& other) noexcept;
  ~FileWriter() override;

  IoResult<size_t> write(ByteView bytes) override;
  IoResult<void> flush() override;
  // Flushes, then asks the system to put the file's bytes on disk.
  IoResult<void> sync();
  // Closes the descriptor without flushing and reports what the close reported (some
  // file systems report a failed write only here).
  IoResult<void> close();
  int fd() const { return fd_; }

 private:
  int fd_;
  Bytes buffer_;
};

}  // namespace vova
