// ProfileLock: one program's hold on a profile folder. A program holds it for as long as
// it has the account unlocked and while it makes the profile (account creation, device
// enrollment, recovery): an exclusive lock on "<profile folder name>.lock" beside the
// folder. A second program (another window, the development bridge) is refused before it
// reads or writes anything, so two copies of the state never overwrite each other.
//
// Within a program the hold is shared: the program keeps it while its account is open, and
// a command that opens the account again meanwhile (an unlock of an unlocked account)
// uses the same hold. The lock is released when the last holder drops it, or when the
// process dies.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include "vova/client/keystore/client_error.h"

namespace vova::client {

class FileLock;

class ProfileLock {
 public:
  // Creates the folders above the profile folder (mode 0700) and the lock file (0600) and
  // takes the lock. Empty while another holder has it; Io when the file cannot be made or
  // locked. A hold taken here is the only one on the profile, so whatever working files
  // are in its folders were left by a program that died: they are removed.
  static ClientResult<std::shared_ptr<ProfileLock>> take(const std::filesystem::path& profile_dir);

  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;
  ~ProfileLock();

  const std::filesystem::path& profile_dir() const { return profile_dir_; }

  // One creation at a time under a hold: false while another one runs.
  bool begin_creation() { return !creating_.exchange(true); }
  void end_creation() { creating_ = false; }

 private:
  ProfileLock(std::filesystem::path profile_dir, std::unique_ptr<FileLock> lock);

  std::filesystem::path profile_dir_;
  std::unique_ptr<FileLock> lock_;
  std::atomic<bool> creating_{false};
};

// The lock file of a profile folder: beside it, its name followed by ".lock".
std::filesystem::path profile_lock_path(const std::filesystem::path& profile_dir);

}  // namespace vova::client
