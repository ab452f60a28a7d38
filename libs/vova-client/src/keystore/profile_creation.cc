#include "vova/client/keystore/profile_creation.h"

#include <string>

#include "keystore/file_lock.h"
#include "keystore/profile_creation_seam.h"
#include "vova/client/keystore/state_file.h"
#include "vova/client/keystore/write_atomic.h"

namespace vova::client {
namespace {

ClientError profile_exists() { return ClientError::invalid_input("profile already exists"); }

// The hook of one file's write, its steps named after the file.
WriteStepHook for_file(const WriteStepHook& hook, const std::filesystem::path& file) {
  if (!hook) return {};
  return [&hook, name = file.filename().string()](std::string_view step) {
    return hook(name + ": " + std::string(step));
  };
}

}  // namespace

std::filesystem::path profile_lock_path(const std::filesystem::path& profile_dir) {
  // "a/profile/" names the same folder as "a/profile".
  std::filesystem::path folder = profile_dir.lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();
  return folder.parent_path() / (folder.filename().string() + ".lock");
}

ClientResult<ProfileCreation> ProfileCreation::begin(const std::filesystem::path& profile_dir) {
  const std::filesystem::path lock_path = profile_lock_path(profile_dir);
  if (auto made = create_private_folders(lock_path.parent_path()); !made) {
    return std::unexpected(made.error());
  }
  // The lock file stays: removing it would let a third creation lock a new file while the
  // second still holds the old one.
  auto lock = FileLock::acquire(lock_path, true, LockWait::kNo);
  if (!lock) return std::unexpected(lock.error());
  if (!*lock) return std::unexpected(profile_exists());
  if (account_exists(profile_dir)) return std::unexpected(profile_exists());
  remove_stale_temp_files(profile_dir);
  return ProfileCreation(profile_dir, std::move(**lock));
}

ProfileCreation::ProfileCreation(std::filesystem::path profile_dir, FileLock lock)
    : profile_dir_(std::move(profile_dir)), lock_(std::make_unique<FileLock>(std::move(lock))) {}

ProfileCreation::ProfileCreation(ProfileCreation&& other) noexcept = default;

ProfileCreation::~ProfileCreation() = default;

ClientResult<UnlockedKeystore> ProfileCreation::new_keystore(const KeystoreProtector& protector,
                                                             Secrets secrets) const {
  return make_keystore(account_file_paths(profile_dir_).keystore, protector, std::move(secrets));
}

ClientResult<void> ProfileCreation::commit(Client& client) {
  return commit_profile_hooked(*this, client, {});
}

ClientResult<void> commit_profile_hooked(ProfileCreation& creation, Client& client,
                                         const WriteStepHook& hook) {
  const AccountFilePaths paths = account_file_paths(creation.profile_dir());
  if (client.account_dir() != creation.profile_dir() || client.keystore().path != paths.keystore) {
    return std::unexpected(ClientError::invalid_input("path"));
  }
  if (auto made = create_private_folders(creation.profile_dir()); !made) return made;
  if (hook) {
    if (auto r = hook("profile folder made"); !r) return r;
  }
  // state.bin first: keystore.json makes the profile exist, and it must find its state.
  auto state = seal_state(client.state(), client.keystore());
  if (!state) return std::unexpected(state.error());
  if (auto written = write_atomic_hooked(paths.state, *state, for_file(hook, paths.state)); !written) {
    return written;
  }
  auto keystore = seal_keystore_file(client.keystore());
  if (!keystore) return std::unexpected(keystore.error());
  return write_atomic_hooked(paths.keystore, as_bytes(*keystore), for_file(hook, paths.keystore));
}

}  // namespace vova::client
