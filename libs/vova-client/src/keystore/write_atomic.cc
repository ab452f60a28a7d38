#include "vova/client/keystore/write_atomic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "keystore/write_atomic_faults.h"
#include "vova/envelope/byte_io.h"
#include "vova/envelope/temp_file.h"

namespace vova::client {
namespace {

// Without this a power cut after the rename can bring the old file back, although the
// write was reported done.
ClientResult<void> sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ClientError::io_from_errno(errno));
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  if (result != 0) return std::unexpected(ClientError::io_from_errno(error));
  return {};
}

}  // namespace

ClientResult<void> create_private_folders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
    if (std::filesystem::exists(p, error)) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST: made meanwhile by someone else, which is as good.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(ClientError::io_from_errno(errno));
    }
  }
  return {};
}

ClientResult<void> write_atomic_with_fault(const std::filesystem::path& target, ByteView bytes,
                                           AtomicWriteFault fault) {
  const std::filesystem::path folder = target.parent_path();
  if (folder.empty()) return std::unexpected(ClientError::invalid_input("path"));
  if (auto made = create_private_folders(folder); !made) return made;

  // Every early return below drops the temporary file, which removes it.
  auto file = TempFile::create_beside(target);
  if (!file) return std::unexpected(file.error());
  CountingWriter out(file->writer());
  if (fault == AtomicWriteFault::kWrite) {
    if (auto r = out.write_all(bytes.first(bytes.size() / 2)); !r) return std::unexpected(r.error());
    return std::unexpected(ClientError::io_from_errno(EIO));
  }
  if (auto r = out.write_all(bytes); !r) return std::unexpected(r.error());
  if (fault == AtomicWriteFault::kRename) {
    if (auto r = file->writer().sync(); !r) return std::unexpected(r.error());
    return std::unexpected(ClientError::io_from_errno(EIO));
  }
  if (auto r = file->commit(Durability::kSync); !r) return std::unexpected(r.error());
  return sync_folder(folder);
}

ClientResult<void> write_atomic(const std::filesystem::path& target, ByteView bytes) {
  return write_atomic_with_fault(target, bytes, AtomicWriteFault::kNone);
}

}  // namespace vova::client
