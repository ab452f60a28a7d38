// An exclusive advisory lock (flock) on a file, held for as long as the object lives. The
// lock belongs to the open descriptor, so two holders in one process exclude each other
// as two processes do, and a process that dies releases its locks with its descriptors.
#pragma once

#include <filesystem>
#include <optional>

#include "vova/client/keystore/client_error.h"

namespace vova::client {

enum class LockWait : bool { kNo, kYes };

class FileLock {
 public:
  // Opens `path` without following a link and without blocking on a pipe (creating it
  // with mode 0600 when `create`) and locks it. Empty when another holder has the lock
  // and `wait` is kNo; Io when the file cannot be opened or locked.
  static ClientResult<std::optional<FileLock>> acquire(const std::filesystem::path& path, bool create,
                                                       LockWait wait);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  ~FileLock();

  int fd() const { return fd_; }

 private:
  explicit FileLock(int fd) : fd_(fd) {}

  int fd_;
};

}  // namespace vova::client
