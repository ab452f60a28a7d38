#include "vova/client/keystore/profile_lock.h"

#include <utility>

#include "keystore/file_lock.h"
#include "vova/client/keystore/write_atomic.h"
#include "vova/client/vault/account_files.h"

namespace vova::client {

std::filesystem::path profile_lock_path(const std::filesystem::path& profile_dir) {
  // "a/profile/" names the same folder as "a/profile".
  std::filesystem::path folder = profile_dir.lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();
  return folder.parent_path() / (folder.filename().string() + ".lock");
}

ClientResult<std::shared_ptr<ProfileLock>> ProfileLock::take(const std::filesystem::path& profile_dir) {
  const std::filesystem::path lock_path = profile_lock_path(profile_dir);
  if (auto made = create_private_folders(lock_path.parent_path()); !made) {
    return std::unexpected(made.error());
  }
  // The lock file stays: removing it would let a third program lock a new file while the
  // second still holds the old one.
  auto lock = FileLock::acquire(lock_path, true, LockWait::kNo);
  if (!lock) return std::unexpected(lock.error());
  if (!*lock) return nullptr;
  remove_stale_working_files(profile_dir);
  return std::shared_ptr<ProfileLock>(
      new ProfileLock(profile_dir, std::make_unique<FileLock>(std::move(**lock))));
}

ProfileLock::ProfileLock(std::filesystem::path profile_dir, std::unique_ptr<FileLock> lock)
    : profile_dir_(std::move(profile_dir)), lock_(std::move(lock)) {}

ProfileLock::~ProfileLock() = default;

}  // namespace vova::client
