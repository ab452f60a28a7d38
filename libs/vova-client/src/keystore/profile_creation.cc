/*
 * Guards the making of a profile folder. begin takes the folder's lock, or checks a lock passed
 * in, marks a creation on it, and refuses when another creation runs or an account already exists.
 * The ProfileCreation holds that mark until it is destroyed. commit checks the client belongs to
 * this folder, makes the private folders, and writes state.bin and then keystore.json atomically.
 * The hooked form lets a hook run after each step.
 */
#include "vova/client/keystore/profile_creation.h"

#include <string>

#include "keystore/profile_creation_seam.h"
#include "vova/client/keystore/state_file.h"
#include "vova/client/keystore/write_atomic.h"

namespace vova::client {
namespace {

ClientError profile_exists() { return ClientError::invalid_input("profile already exists"); }

// The hook of one file's write, its steps named after the file.
WriteStepHook for_file(const WriteStepHook& hook, const std::filesystem::path& file) {
  // Without a hook, the file's writes get no hook either.
  if (!hook) return {};
  // The hook is captured by reference, so the returned hook must not outlive the one it wraps. In
  // commit both live through the call. A step "renamed" on keystore.json reaches the hook as
  // "keystore.json: renamed".
  return [&hook, name = file.filename().string()](std::string_view step) {
    return hook(name + ": " + std::string(step));
  };
}

}  // namespace

ClientResult<ProfileCreation> ProfileCreation::begin(const std::filesystem::path& profile_dir,
                                                     std::shared_ptr<ProfileLock> held) {
  if (!held) {
    // When no lock is passed in, one is taken for this folder. An empty result means another
    // program holds the folder.
    auto taken = ProfileLock::take(profile_dir);
    if (!taken) return std::unexpected(taken.error());
    // Empty: another program holds the folder, with the account open or being made.
    if (!*taken) return std::unexpected(profile_exists());
    held = std::move(*taken);
  } else if (profile_lock_path(held->profile_dir()) != profile_lock_path(profile_dir)) {
    return std::unexpected(ClientError::invalid_input("path"));
  }
  // Refuses a second creation while one is already running on the same lock, as two threads in one
  // process would.
  if (!held->begin_creation()) return std::unexpected(profile_exists());
  // The creation is built before the account check, so that on refusal its destructor still ends
  // the creation mark taken just above.
  ProfileCreation creation(profile_dir, std::move(held));
  if (account_exists(profile_dir)) return std::unexpected(profile_exists());
  return creation;
}

ProfileCreation::ProfileCreation(std::filesystem::path profile_dir, std::shared_ptr<ProfileLock> lock)
    : profile_dir_(std::move(profile_dir)), lock_(std::move(lock)) {}

ProfileCreation::ProfileCreation(ProfileCreation&& other) noexcept = default;

ProfileCreation::~ProfileCreation() {
  // A moved-from creation has a null lock_, so only the live object ends the creation.
  if (lock_) lock_->end_creation();
}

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
  // The client must have been made for this folder and this keystore path, or nothing is written.
  if (client.account_dir() != creation.profile_dir() || client.keystore().path != paths.keystore) {
    return std::unexpected(ClientError::invalid_input("path"));
  }
  // The folders are made private: the test expects 0700 for the profile folder and its parent.
  if (auto made = create_private_folders(creation.profile_dir()); !made) return made;
  if (hook) {
    if (auto r = hook("profile folder made"); !r) return r;
  }
  // state.bin first: keystore.json makes the profile exist, and it must find its state.
  auto state = seal_state(client.state(), client.keystore());
  if (!state) return std::unexpected(state.error());
  // Each file is written through a temporary file that replaces the target, and its steps reach
  // the hook prefixed with the file's name.
  if (auto written = write_atomic_hooked(paths.state, *state, for_file(hook, paths.state)); !written) {
    return written;
  }
  auto keystore = seal_keystore_file(client.keystore());
  if (!keystore) return std::unexpected(keystore.error());
  // keystore.json is written last. Once it is in place the profile exists, and its state is
  // already there to be read.
  return write_atomic_hooked(paths.keystore, as_bytes(*keystore), for_file(hook, paths.keystore));
}

}  // namespace vova::client
