/*
 * Writes a file so that readers see either the old bytes or all of the new ones: the bytes go into
 * a fresh temporary file beside the target, which is synced, renamed over the target, and then the
 * folder is synced. Missing parent folders are made with mode 0700, and each new one is synced
 * into its parent. The temporary file is locked from its creation until after the rename, and
 * remove_stale_temp_files unlinks only files it can lock without waiting, so it passes by a write
 * in progress. All entry points share write_content; the hooked and fault variants run a test hook
 * after each named step.
 */
#include "vova/client/keystore/write_atomic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

#include "keystore/file_lock.h"
#include "keystore/write_atomic_faults.h"
#include "vova/envelope/byte_io.h"
#include "vova/envelope/temp_file.h"

namespace vova::client {
namespace {

// Together with kTempRandomLength this describes the names TempFile::create_beside gives, and
// is_temp_name relies on both, so a change there stops the cleanup from finding leftovers.
constexpr std::string_view kTempPrefix = ".tmp";
constexpr size_t kTempRandomLength = 6;

// Without this a power cut after a rename or mkdir can undo it, although the write was
// reported done.
ClientResult<void> sync_folder(const std::filesystem::path& folder) {
  // O_DIRECTORY makes the open fail unless the path is a folder; fsync on a folder's descriptor
  // makes its entry changes durable.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(ClientError::io_from_errno(errno));
  int result;
  // A signal can interrupt fsync with EINTR, which is retried; any other failure ends the loop.
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  // errno is kept before close, which may overwrite it, so the error reported is the fsync's.
  const int error = errno;
  ::close(fd);
  if (result != 0) return std::unexpected(ClientError::io_from_errno(error));
  return {};
}

// The names TempFile gives: ".tmp" and six letters or digits.
bool is_temp_name(std::string_view name) {
  return name.size() == kTempPrefix.size() + kTempRandomLength && name.starts_with(kTempPrefix) &&
         std::all_of(name.begin() + kTempPrefix.size(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// A temporary file and a lock on it, held from its creation until after its rename, so
// that remove_stale_temp_files passes it by. Should the cleanup have unlinked it between
// its creation and the lock, a fresh one is made.
struct LockedTemp {
  TempFile file;
  FileLock lock;
};

// Retries in two cases. ENOENT from the lock means the file vanished before the lock could open
// it. An st_nlink of 0 after locking means the cleanup unlinked it after the open, so the locked
// file has no name that a rename could move.
ClientResult<LockedTemp> create_locked_temp(const std::filesystem::path& target) {
  for (;;) {
    auto file = TempFile::create_beside(target);
    if (!file) return std::unexpected(file.error());
    auto lock = FileLock::acquire(file->path(), false, LockWait::kYes);
    if (!lock) {
      if (lock.error() == ClientError::io_from_errno(ENOENT)) continue;
      return std::unexpected(lock.error());
    }
    struct stat info;
    if (::fstat((*lock)->fd(), &info) != 0) return std::unexpected(ClientError::io_from_errno(errno));
    if (info.st_nlink > 0) return LockedTemp{std::move(*file), std::move(**lock)};
  }
}

}  // namespace

// Walks up from folder, collecting paths until one exists, then makes them from the top down.
// Example: for a/b/c with only a present it collects a/b/c and a/b, then makes a/b and then a/b/c.
// An error while checking counts as missing, and mkdir then reports the real fault.
ClientResult<void> create_private_folders(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  for (std::filesystem::path p = folder; !p.empty(); p = p.parent_path()) {
    if (std::filesystem::exists(p, error)) break;
    missing.push_back(p);
    // The root is its own parent, so the walk would never end without this stop.
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST: made meanwhile by someone else, who syncs it.
    if (::mkdir(it->c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(ClientError::io_from_errno(errno));
    }
    const std::filesystem::path parent = it->parent_path();
    // A one-part relative folder such as "profile" has an empty parent, so the current folder is
    // synced.
    if (auto synced = sync_folder(parent.empty() ? "." : parent); !synced) return synced;
  }
  return {};
}

// Errors while reading the folder end the scan quietly, and failed unlinks are ignored. A file is
// skipped when the lock fails, or when the lock comes back empty because another holder has it; it
// is also skipped unless it is a regular file owned by the effective user.
void remove_stale_temp_files(const std::filesystem::path& folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::filesystem::path& path = it->path();
    if (!is_temp_name(path.filename().native())) continue;
    auto lock = FileLock::acquire(path, false, LockWait::kNo);
    if (!lock || !*lock) continue;
    struct stat info;
    if (::fstat((*lock)->fd(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
      ::unlink(path.c_str());
    }
  }
}

namespace {

ClientResult<void> write_content(const std::filesystem::path& target, const ContentWriter& write,
                                 const WriteStepHook& hook) {
  // With no hook every step succeeds.
  auto step = [&](std::string_view name) -> ClientResult<void> {
    return hook ? hook(name) : ClientResult<void>{};
  };
  const std::filesystem::path folder = target.parent_path();
  // A bare name such as "keystore.json" has no folder part and is rejected before anything is
  // created.
  if (folder.empty()) return std::unexpected(ClientError::invalid_input("path"));
  if (auto made = create_private_folders(folder); !made) return made;
  if (auto r = step("folders made"); !r) return r;

  // Every early return below drops the temporary file, which removes it.
  auto temp = create_locked_temp(target);
  if (!temp) return std::unexpected(temp.error());
  TempFile& file = temp->file;
  if (auto r = step("temporary file created"); !r) return r;
  CountingWriter out(file.writer());
  if (auto r = write(out); !r) return r;
  if (auto r = step("bytes written"); !r) return r;
  // The data is synced before the rename, so a power cut cannot leave the target name on a file
  // whose bytes were lost.
  if (auto r = file.writer().sync(); !r) return std::unexpected(r.error());
  if (auto r = step("synced"); !r) return r;
  if (auto r = file.commit(Durability::kNoSync); !r) return std::unexpected(r.error());
  if (auto r = step("renamed"); !r) return r;
  // Keeping the folder sync as a separate step after "renamed" lets a hook stop the write between
  // the rename and the folder sync.
  if (auto r = sync_folder(folder); !r) return r;
  return step("folder synced");
}

// The returned writer runs only inside write_content's call, while the caller's bytes are still
// alive.
ContentWriter writing(ByteView bytes) {
  return [bytes](CountingWriter& out) -> ClientResult<void> {
    if (auto r = out.write_all(bytes); !r) return std::unexpected(r.error());
    return {};
  };
}

}  // namespace

ClientResult<void> write_atomic_hooked(const std::filesystem::path& target, ByteView bytes,
                                       const WriteStepHook& hook) {
  return write_content(target, writing(bytes), hook);
}

ClientResult<void> write_atomic_with_fault(const std::filesystem::path& target, ByteView bytes,
                                           AtomicWriteFault fault) {
  // kWrite fails once the bytes are written, and kRename fails after the sync, just before the
  // rename; kNone matches none of the step names, so nothing fails.
  const std::string_view failing_step = fault == AtomicWriteFault::kWrite    ? "bytes written"
                                        : fault == AtomicWriteFault::kRename ? "synced"
                                                                             : "";
  return write_atomic_hooked(target, bytes, [&](std::string_view step) -> ClientResult<void> {
    // EIO yields an Io error, as a failed system write would.
    if (step == failing_step) return std::unexpected(ClientError::io_from_errno(EIO));
    return {};
  });
}

ClientResult<void> write_atomic(const std::filesystem::path& target, ByteView bytes) {
  return write_content(target, writing(bytes), {});
}

// The caller's writer produces the bytes straight into the temporary file, instead of handing over
// a finished byte view.
ClientResult<void> write_atomic_streamed(const std::filesystem::path& target,
                                         const ContentWriter& write) {
  return write_content(target, write, {});
}

}  // namespace vova::client
