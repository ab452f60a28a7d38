/*
 * Takes an exclusive flock on a file through a descriptor that the FileLock owns and closes when
 * it is destroyed.
 */
#include "keystore/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vova::client {

ClientResult<std::optional<FileLock>> FileLock::acquire(const std::filesystem::path& path,
                                                        bool create, LockWait wait) {
  // Read-only access is enough for flock; O_NONBLOCK applies to the open, and the wait below is
  // chosen by LOCK_NB alone.
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return std::unexpected(ClientError::io_from_errno(errno));
  FileLock lock(fd);
  const int operation = wait == LockWait::kYes ? LOCK_EX : LOCK_EX | LOCK_NB;
  int result;
  // A signal that interrupts a waiting flock gives EINTR, so the call is repeated.
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return std::optional<FileLock>(std::move(lock));
  // EWOULDBLOCK comes only from the LOCK_NB form and means another holder has the lock; the local
  // lock closes the descriptor on return.
  if (errno == EWOULDBLOCK) return std::nullopt;
  return std::unexpected(ClientError::io_from_errno(errno));
}

// The moved-from object gets -1 so its destructor does not close the descriptor now owned here.
FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vova::client
