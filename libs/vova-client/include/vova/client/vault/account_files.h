// Where files of an unlocked account live besides keystore.json and state.bin: the private
// folders for temporary files and decrypted view copies, and the test that keeps user
// chosen paths out of the account folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"

namespace vova::client {

// Creates the folder and its missing ancestors; a folder made here gets mode 0700 (an
// existing one is left as it is).
ClientResult<void> make_private_dir(const std::filesystem::path& dir);

// Whether an existing path lies inside the account folder, comparing the canonical forms
// (symbolic links resolved) component by component. False for a path that does not exist.
bool is_inside_account_dir(const Client& client, const std::filesystem::path& path);

// The same test for a path about to be written: its existing part is resolved and the rest
// taken as written, so a new file inside the account folder, or one reached through a link
// into it, is caught too.
bool is_output_inside_account_dir(const Client& client, const std::filesystem::path& path);

// InvalidInput "cannot write into the account folder" for such an output path. Writing
// there would let a mistaken path overwrite the key store, the state or sealed files.
ClientResult<void> refuse_output_in_account_dir(const Client& client,
                                                const std::filesystem::path& path);

// "{account}/tmp/{prefix}-{random UUID}"; the folder is made (0700) when missing, the file
// is not. A failure to make the folder shows when the caller creates the file.
ClientResult<std::filesystem::path> temp_path(const Client& client, std::string_view prefix);

// Removes what work cut short by a crash left in the profile folder: the temporary files
// of saves in the folder itself and in the vault (as remove_stale_temp_files does, so a
// file that a live save holds stays), and the working files "{prefix}-{UUID}" of temp_path
// in the temporary folder. Only for a profile no operation is working in: a program calls
// it when it takes its hold on the profile. View copies and everything else stay;
// failures are ignored.
void remove_stale_working_files(const std::filesystem::path& profile_dir);

// "{account}/tmp/view", the folder of decrypted view copies (not created here).
std::filesystem::path view_dir(const Client& client);

// Deletes every recorded view copy and the view folder with whatever is left in it
// (failures ignored), empties State.protected_views and saves the state.
ClientResult<void> clear_views(Client& client);

}  // namespace vova::client
