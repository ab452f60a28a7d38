// Making a profile on this device: account creation, enrollment of this device and
// recovery all go through one ProfileCreation, which makes the making exclusive and
// complete-or-absent.
//
// Exclusive: `begin` works under the program's hold on the profile folder (ProfileLock,
// taken here when the caller has none), and a hold runs one creation at a time. A second
// creation for the same folder, in this process or another, is refused at once with
// InvalidInput "profile already exists", as is a folder that already holds keystore.json.
// Callers begin before their first request to the server and keep the guard across the
// network steps, so that two overlapping commands can never both act on the server and
// then mix their files. A program that passes its own hold keeps it after the commit, so
// that the profile stays locked against other programs from its creation for as long as
// the account is open.
//
// Complete or absent: keystore.json is the file whose presence means "a profile exists",
// so `commit` writes state.bin first and keystore.json last, each through an atomic
// replace. A crash at any moment leaves either a profile that unlocks or a folder without
// keystore.json, which counts as no profile; the next creation replaces what such an
// unfinished attempt left (state.bin is overwritten, stale temporary files are removed).
//
// Use:
//   auto creation = ProfileCreation::begin(profile_dir);        // before any request
//   ... requests to the server ...
//   auto keystore = creation->new_keystore(protector, std::move(secrets));
//   Client client(profile_dir, std::move(*keystore), std::move(state), std::move(api));
//   creation->commit(client);                                   // the profile exists now
#pragma once

#include <filesystem>
#include <memory>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/keystore/keystore.h"
#include "vova/client/keystore/profile_lock.h"

namespace vova::client {

class ProfileCreation {
 public:
  // Under `held`, the caller's hold on this profile folder, or else a hold taken here
  // (which creates the folders above the profile folder and removes what an unfinished
  // attempt left). InvalidInput "profile already exists" while another creation runs
  // (under the same hold or another program's) or when keystore.json exists; InvalidInput
  // "path" for a hold on another folder; Io when the lock file cannot be made.
  static ClientResult<ProfileCreation> begin(const std::filesystem::path& profile_dir,
                                             std::shared_ptr<ProfileLock> held = nullptr);

  ProfileCreation(ProfileCreation&& other) noexcept;
  ProfileCreation& operator=(ProfileCreation&&) = delete;
  ~ProfileCreation();

  const std::filesystem::path& profile_dir() const { return profile_dir_; }

  // A new key store for `secrets` at the profile's keystore.json, made in memory only: its
  // data master key seals state.bin before the key store itself is written by `commit`.
  ClientResult<UnlockedKeystore> new_keystore(const KeystoreProtector& protector,
                                              Secrets secrets) const;

  // Creates the profile folder (mode 0700), writes the client's state to state.bin and then
  // its key store to keystore.json. The client must belong to this profile folder
  // (InvalidInput "path" otherwise). On failure keystore.json is not in place and a new
  // creation may start over.
  ClientResult<void> commit(Client& client);

 private:
  ProfileCreation(std::filesystem::path profile_dir, std::shared_ptr<ProfileLock> lock);

  std::filesystem::path profile_dir_;
  std::shared_ptr<ProfileLock> lock_;  // empty once moved from
};

}  // namespace vova::client
