/*
 * Buffered reading and writing of POSIX file descriptors. FileReader serves reads from a
 * kFileBufferSize buffer and refills it only when it is empty, and FileWriter gathers small writes
 * until the next would overflow its buffer. Both own their descriptor: a move hands it over and
 * leaves -1 behind, so exactly one object closes it.
 */
#include "vova/envelope/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace vova {

IoResult<FileReader> FileReader::open(const std::filesystem::path& path) {
  // O_CLOEXEC keeps the descriptor out of any child process started later.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  return FileReader(fd);
}

FileReader::FileReader(int fd) : fd_(fd), buffer_(kFileBufferSize) {}

FileReader::FileReader(FileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      start_(other.start_),
      end_(other.end_) {}

// The descriptor held so far is closed before the other's is taken, so it cannot leak.
FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    start_ = other.start_;
    end_ = other.end_;
  }
  return *this;
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

IoResult<size_t> FileReader::read(MutableByteView out) {
  // An empty request returns 0 without touching the file or the buffer.
  if (out.empty()) return 0;
  if (start_ == end_) {
    // A request at least as large as the buffer goes straight to the file.
    if (out.size() >= buffer_.size()) {
      // A failed read returns the errno error; EINTR comes back marked interrupted for read_full
      // to retry.
      const ssize_t n = ::read(fd_, out.data(), out.size());
      if (n < 0) return std::unexpected(IoError::from_errno(errno));
      return static_cast<size_t>(n);
    }
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n < 0) return std::unexpected(IoError::from_errno(errno));
    start_ = 0;
    end_ = static_cast<size_t>(n);
    // At end of file start_ equals end_, so the next read asks the file again.
    if (n == 0) return 0;
  }
  // May return less than asked for, never more than is buffered; read_full loops for the rest.
  const size_t n = std::min(out.size(), end_ - start_);
  std::copy_n(buffer_.begin() + start_, n, out.begin());
  start_ += n;
  return n;
}

IoResult<FileWriter> FileWriter::create(const std::filesystem::path& path) {
  // O_TRUNC empties an existing file; mode 0600 applies only when the file is newly created.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  return FileWriter(fd);
}

FileWriter::FileWriter(int fd) : fd_(fd) { buffer_.reserve(kFileBufferSize); }

FileWriter::FileWriter(FileWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)) {}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

FileWriter::~FileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Large writes are handed to the system a buffer's worth per call: with much unwritten data
// pending, the kernel holds each call back in proportion to what it dirtied, and 2 GiB
// written in 1 MiB calls took 2 to 4 times as long as in 64 KiB calls.
IoResult<void> write_fully(int fd, ByteView bytes) {
  while (!bytes.empty()) {
    // No call passes more than kFileBufferSize bytes; a short write just loops on the remainder.
    const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kFileBufferSize));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    if (n == 0) return std::unexpected(IoError{"failed to write whole buffer"});
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

IoResult<size_t> FileWriter::write(ByteView bytes) {
  // Buffered bytes are flushed before anything that would overflow the buffer, keeping order; a
  // write of kFileBufferSize or more then goes straight out, a smaller one refills the emptied
  // buffer.
  if (buffer_.size() + bytes.size() > kFileBufferSize) {
    if (auto r = flush(); !r) return std::unexpected(r.error());
    // Large writes skip the buffer rather than being copied through it.
    if (bytes.size() >= kFileBufferSize) {
      if (auto r = write_fully(fd_, bytes); !r) return std::unexpected(r.error());
      return bytes.size();
    }
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return bytes.size();
}

IoResult<void> FileWriter::flush() {
  auto r = write_fully(fd_, buffer_);
  // The buffer is cleared even when writing failed, so those bytes are dropped rather than
  // retried.
  buffer_.clear();
  return r;
}

IoResult<void> FileWriter::sync() {
  // Buffered bytes must reach the file before fsync, or they would not be made durable.
  if (auto r = flush(); !r) return r;
  if (::fsync(fd_) != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

IoResult<void> FileWriter::close() {
  // Anything still buffered is discarded unwritten; callers flush first. The descriptor becomes -1
  // even if close fails, so the destructor never closes it twice.
  buffer_.clear();
  if (::close(std::exchange(fd_, -1)) != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

}  // namespace vova
