/*
 * Decides whether paths lie inside an account folder, and manages that folder's private working
 * files. Containment compares resolved paths component by component against the resolved account
 * folder. temp_path hands out unique names under tmp, which remove_stale_working_files later
 * recognizes and deletes; clear_views empties the protected view list, deletes those copies and
 * their folder, then saves the state.
 */
#include "vova/client/vault/account_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "vova/client/common/uuid.h"
#include "vova/client/keystore/write_atomic.h"

namespace vova::client {
namespace fs = std::filesystem;
namespace {

// The account folder as the file system resolves it, or as stored when that fails.
fs::path canonical_account_dir(const Client& client) {
  std::error_code error;
  fs::path dir = fs::canonical(client.account_dir(), error);
  return error ? client.account_dir() : dir;
}

// Component by component, so "/a/profile-old" is not inside "/a/profile".
bool starts_with_components(const fs::path& path, const fs::path& prefix) {
  auto [p, q] = std::mismatch(path.begin(), path.end(), prefix.begin(), prefix.end());
  // True when every component of the prefix matched; a path equal to the prefix counts as inside,
  // a shorter one does not.
  return q == prefix.end();
}

}  // namespace

// An existing directory is returned untouched, mode included; missing parents get default
// permissions, and only the last folder is made with 0700. EEXIST is tolerated, but the result
// must then be a directory.
ClientResult<void> make_private_dir(const fs::path& dir) {
  std::error_code error;
  if (fs::is_directory(dir, error)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    fs::create_directories(dir.parent_path(), error);
    if (error) return std::unexpected(error);
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(ClientError::io_from_errno(errno));
  }
  if (!fs::is_directory(dir, error)) return std::unexpected(ClientError::io_from_errno(ENOTDIR));
  return {};
}

bool is_inside_account_dir(const Client& client, const fs::path& path) {
  std::error_code error;
  // Only for existing paths: canonical fails on a missing one, which then counts as outside.
  const fs::path resolved = fs::canonical(path, error);
  if (error) return false;
  return starts_with_components(resolved, canonical_account_dir(client));
}

bool is_output_inside_account_dir(const Client& client, const fs::path& path) {
  std::error_code error;
  // weakly_canonical resolves the existing part, symlinks included, and appends the rest, so a new
  // file under the profile or under a link to it counts as inside.
  const fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
  if (error) return false;
  return starts_with_components(resolved, canonical_account_dir(client));
}

ClientResult<void> refuse_output_in_account_dir(const Client& client, const fs::path& path) {
  if (is_output_inside_account_dir(client, path)) {
    return std::unexpected(ClientError::invalid_input("cannot write into the account folder"));
  }
  return {};
}

// The folder is made best effort, and no file is created; the name is the prefix, a dash and a
// random UUID, e.g. 39 characters for "dl".
ClientResult<fs::path> temp_path(const Client& client, std::string_view prefix) {
  const fs::path dir = client.account_dir() / "tmp";
  (void)make_private_dir(dir);
  auto id = new_random_uuid();
  if (!id) return std::unexpected(id.error());
  return dir / (std::string(prefix) + "-" + *id);
}

void remove_stale_working_files(const fs::path& profile_dir) {
  remove_stale_temp_files(profile_dir);
  remove_stale_temp_files(profile_dir / "vault");
  const fs::path temp_dir = profile_dir / "tmp";
  remove_stale_temp_files(temp_dir);
  constexpr size_t kUuidLength = 36;
  std::error_code error;
  for (fs::directory_iterator it(temp_dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Only names ending in a dash and a valid 36-character UUID, the shape temp_path produces, are
    // candidates.
    if (name.size() <= kUuidLength + 1 || name[name.size() - kUuidLength - 1] != '-' ||
        !parse_uuid(std::string_view(name).substr(name.size() - kUuidLength))) {
      continue;
    }
    struct stat info;
    // lstat, so a symlink is never followed; only regular files owned by this effective user are
    // unlinked.
    if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
      ::unlink(it->path().c_str());
    }
  }
}

fs::path view_dir(const Client& client) { return client.account_dir() / "tmp" / "view"; }

ClientResult<void> clear_views(Client& client) {
  // The list is emptied before any deletion. Removal errors are ignored, listed files outside the
  // view folder are deleted too, and the result is that of saving the state.
  auto views = std::exchange(client.state().protected_views, {});
  std::error_code ignored;
  for (const auto& [path, until] : views) fs::remove(path, ignored);
  fs::remove_all(view_dir(client), ignored);
  return save_state(client);
}

}  // namespace vova::client
