/*
 * Keeps the local vault: files sealed to this device's own key, stored under random-id names in
 * the account's vault folder, with their metadata held in the client state and persisted by
 * save_state. Adding seals first and records afterwards, and deleting unrecords first and erases
 * afterwards, so a failed save keeps state and files in step. Export decrypts outside the account
 * folder, vouching only for this device's signers. remove_unlisted_vault_files erases sealed files
 * the state no longer names.
 */
#include "vova/client/vault/local_vault.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <system_error>

#include "common/unicode_text.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/common/uuid.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/keystore/own_keys.h"
#include "vova/client/vault/account_files.h"
#include "vova/client/vault/decrypt_to_file.h"
#include "vova/client/vault/file_naming.h"

namespace vova::client {
namespace fs = std::filesystem;
namespace {

// 1 MiB of zeros per write while overwriting a file before it is deleted.
constexpr size_t kOverwriteBlock = 1048576;
// A sealed file's name: the item's id and this suffix.
constexpr std::string_view kSealedSuffix = ".vozero";

int64_t now_seconds() { return static_cast<int64_t>(unix_now()); }

// A case-insensitive substring match over name, folder and each tag; the query must already be
// lowered with unicode_lower so that both sides compare alike.
bool matches(const VaultItem& item, const std::string& lowered_query) {
  const auto contains = [&](std::string_view text) {
    return unicode_lower(text).find(lowered_query) != std::string::npos;
  };
  return contains(item.name) || contains(item.folder) ||
         std::any_of(item.tags.begin(), item.tags.end(), contains);
}

// Zeros over the whole file, then a flush to the device; failures only make the overwrite
// less complete, the delete that follows still runs.
void overwrite_with_zeros(const fs::path& path, uint64_t length) {
  // O_NOFOLLOW makes open fail on a symbolic link, so the zeros never land on a link's target.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  const Bytes zeros(kOverwriteBlock, 0);
  for (uint64_t done = 0; done < length;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kOverwriteBlock, length - done));
    const ssize_t written = ::write(fd, zeros.data(), n);
    // An interrupted write retries the same block; a zero-length or failed write stops the loop,
    // since retrying would never advance.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<uint64_t>(written);
  }
  (void)::fsync(fd);
  ::close(fd);
}

// Zeros over the sealed file, then its removal; a file that is already gone is no error.
ClientResult<void> erase_sealed_file(const fs::path& path) {
  std::error_code error;
  const uint64_t length = fs::file_size(path, error);
  // Any failure to read the size, not only a missing file, returns success without unlinking.
  if (error) return {};
  overwrite_with_zeros(path, length);
  if (::unlink(path.c_str()) != 0) return std::unexpected(ClientError::io_from_errno(errno));
  return {};
}

// Vouches only for this device's own signing keys.
ClientResult<SignerResolver> own_signers(const Client& client) {
  std::vector<HybridVerifyingKey> keys;
  // One verifying key for each suite the device holds; a suite whose keys fail to load fails the
  // whole resolver.
  for (SuiteId suite : held_suites(client.secrets())) {
    auto own = device_keys_for_suite(client.secrets(), suite);
    if (!own) return std::unexpected(own.error());
    keys.push_back(own->signing.verifying_key());
  }
  return [keys = std::move(keys)](const Digest48& fingerprint) -> std::optional<HybridVerifyingKey> {
    for (const HybridVerifyingKey& key : keys) {
      if (key.fingerprint() == fingerprint) return key;
    }
    return std::nullopt;
  };
}

}  // namespace

fs::path vault_dir(const Client& client) { return client.account_dir() / "vault"; }

ClientResult<SealSummary> import_vault_file(const Client& client, const fs::path& source,
                                            const fs::path& destination) {
  // The file is sealed with this device's KEM key of the default suite as its only recipient.
  const SuiteId suite = default_file_suite(client.state());
  auto keys = device_keys_for_suite(client.secrets(), suite);
  if (!keys) return std::unexpected(keys.error());
  return seal_file(client, source, destination, {keys->kem.public_key()}, suite);
}

ClientResult<VaultItem> vault_add(Client& client, const fs::path& path, std::string_view folder,
                                  std::vector<std::string> tags) {
  // Paths inside the account folder are refused before anything is made.
  if (is_inside_account_dir(client, path)) {
    return std::unexpected(ClientError::invalid_input("this file was shared with saving disabled"));
  }
  if (auto made = make_private_dir(vault_dir(client)); !made) return std::unexpected(made.error());
  auto id = new_random_uuid();
  if (!id) return std::unexpected(id.error());
  // The user's file name never enters the stored name; it is kept only in item.name.
  std::string file = *id + std::string(kSealedSuffix);
  auto sealed = import_vault_file(client, path, vault_dir(client) / file);
  if (!sealed) return std::unexpected(sealed.error());

  VaultItem item;
  item.id = *id;
  item.name = display_file_name(path);
  item.folder = without_outer_slashes(folder);
  item.tags = std::move(tags);
  item.size = sealed->plaintext_len;
  item.mime = mime_for_path(item.name);
  // added and accessed are read separately and can differ by a second if the clock ticks in
  // between.
  item.added = now_seconds();
  item.accessed = now_seconds();
  item.file = std::move(file);
  client.state().vault[item.id] = item;
  if (auto saved = save_state(client); !saved) {
    // Nothing refers to the sealed file any more.
    client.state().vault.erase(item.id);
    std::error_code ignored;
    fs::remove(vault_dir(client) / item.file, ignored);
    return std::unexpected(saved.error());
  }
  return item;
}

std::vector<VaultItem> vault_list(const Client& client, std::optional<std::string_view> query) {
  const std::optional<std::string> lowered =
      query ? std::optional(unicode_lower(*query)) : std::nullopt;
  std::vector<VaultItem> items;
  for (const auto& [id, item] : client.state().vault) {
    if (!lowered || matches(item, *lowered)) items.push_back(item);
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const VaultItem& a, const VaultItem& b) { return a.accessed > b.accessed; });
  return items;
}

ClientResult<VaultItem> vault_update(Client& client, std::string_view id,
                                     const VaultItemChanges& changes) {
  auto found = client.state().vault.find(std::string(id));
  if (found == client.state().vault.end()) return std::unexpected(ClientError::not_found(std::string(id)));
  VaultItem& item = found->second;
  // Only the changes that are set are applied; the folder is trimmed of outer slashes, as in
  // vault_add.
  if (changes.folder) item.folder = without_outer_slashes(*changes.folder);
  if (changes.tags) item.tags = *changes.tags;
  if (changes.favorite) item.favorite = *changes.favorite;
  VaultItem copy = item;
  if (auto saved = save_state(client); !saved) return std::unexpected(saved.error());
  return copy;
}

ClientResult<void> vault_delete(Client& client, std::string_view id) {
  auto found = client.state().vault.find(std::string(id));
  if (found == client.state().vault.end()) return std::unexpected(ClientError::not_found(std::string(id)));
  // The item leaves the saved state before its file goes: a failed save keeps both.
  VaultItem removed = std::move(found->second);
  client.state().vault.erase(found);
  if (auto saved = save_state(client); !saved) {
    // Reinserted under its id, so the in-memory state again matches what was last saved.
    client.state().vault.emplace(removed.id, std::move(removed));
    return saved;
  }
  // Once the save has succeeded, an erase failure is returned but the item stays out of the state.
  // The leftover <uuid>.vozero file is then one that remove_unlisted_vault_files erases.
  return erase_sealed_file(vault_dir(client) / removed.file);
}

ClientResult<uint64_t> vault_export(Client& client, std::string_view id, const fs::path& destination) {
  auto found = client.state().vault.find(std::string(id));
  if (found == client.state().vault.end()) return std::unexpected(ClientError::not_found(std::string(id)));
  // Checked before any decryption, so no output is written into the account folder.
  if (auto refused = refuse_output_in_account_dir(client, destination); !refused) {
    return std::unexpected(refused.error());
  }
  const fs::path path = vault_dir(client) / found->second.file;
  // Recipients are read from the file's header first, and own_kem_key_for picks this device's key
  // from among them.
  auto recipients = envelope_recipients(client, path);
  if (!recipients) return std::unexpected(recipients.error());
  auto key = own_kem_key_for(client, *recipients);
  if (!key) return std::unexpected(key.error());
  auto resolver = own_signers(client);
  if (!resolver) return std::unexpected(resolver.error());
  auto opened = decrypt_to_file(client, path, destination, key->key, *resolver);
  if (!opened) return std::unexpected(opened.error());

  // The access time is updated only after a successful decrypt; a failed save is returned even
  // though the destination was already written.
  found->second.accessed = now_seconds();
  if (auto saved = save_state(client); !saved) return std::unexpected(saved.error());
  return opened->plaintext_len;
}

void remove_unlisted_vault_files(const Client& client) {
  std::set<std::string> listed;
  for (const auto& [id, item] : client.state().vault) listed.insert(item.file);
  std::error_code error;
  // A folder that cannot be listed, or an iteration error, ends the sweep without reporting.
  for (fs::directory_iterator it(vault_dir(client), error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Only names of the form <uuid>.vozero that the state does not list are erased; anything else
    // in the folder is left alone.
    if (listed.contains(name) || !name.ends_with(kSealedSuffix) ||
        !parse_uuid(std::string_view(name).substr(0, name.size() - kSealedSuffix.size()))) {
      continue;
    }
    std::error_code ignored;
    // Symbolic links and non-regular entries are skipped, so only real files are overwritten.
    if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) (void)erase_sealed_file(it->path());
  }
}

uint64_t vault_usage(const Client& client) {
  uint64_t total = 0;
  for (const auto& [id, item] : client.state().vault) {
    std::error_code error;
    // Counts the sealed files' sizes on disk, not plaintext sizes; a file that cannot be sized
    // adds nothing.
    const uint64_t length = fs::file_size(vault_dir(client) / item.file, error);
    if (!error) total += length;
  }
  return total;
}

}  // namespace vova::client
