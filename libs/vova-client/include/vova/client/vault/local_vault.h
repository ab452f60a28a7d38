// The local vault: files kept sealed to this device's own key in the account's "vault"
// folder, one "{id}.vozero" envelope per item, described by the VaultItem records of
// State.vault. Every operation that changes a record saves the state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"
#include "vova/client/state/vault.h"
#include "vova/client/vault/seal_file.h"

namespace vova::client {

// "{account}/vault".
std::filesystem::path vault_dir(const Client& client);

// Seals `source` into `destination` for this device alone, in the default file suite.
ClientResult<SealSummary> import_vault_file(const Client& client, const std::filesystem::path& source,
                                            const std::filesystem::path& destination);

// Seals the file and records it (folder without leading and trailing "/", tags as given).
// A path inside the account folder is refused before anything is written. When the save
// fails, neither the sealed file nor the record stays.
ClientResult<VaultItem> vault_add(Client& client, const std::filesystem::path& path,
                                  std::string_view folder, std::vector<std::string> tags);

// The items whose name, folder or one of whose tags contains the query, all lower-cased
// (every item without a query), most recently exported first, ties in id order.
std::vector<VaultItem> vault_list(const Client& client, std::optional<std::string_view> query);

// What vault_update changes; an absent member is left as it is.
struct VaultItemChanges {
  std::optional<std::string> folder{};
  std::optional<std::vector<std::string>> tags{};
  std::optional<bool> favorite{};
};

ClientResult<VaultItem> vault_update(Client& client, std::string_view id,
                                     const VaultItemChanges& changes);

// Drops the record and saves the state, then overwrites the sealed file with zeros (best
// effort, flushed to the device) and deletes it. A failed save keeps the record and the
// file; a file that is already gone is no error.
ClientResult<void> vault_delete(Client& client, std::string_view id);

// Decrypts the item to `destination` (never into the account folder), accepting only this
// device's own signature, and marks it accessed now. The plaintext byte count.
ClientResult<uint64_t> vault_export(Client& client, std::string_view id,
                                    const std::filesystem::path& destination);

// Erases as vault_delete does every sealed file "{UUID}.vozero" in the vault folder that no
// item names: an add killed after its file was in place and before the state was saved
// leaves one. Only for an account no save runs on (when it is opened); other names and
// failures are left alone.
void remove_unlisted_vault_files(const Client& client);

// The bytes of the items' sealed files; a file that cannot be read counts 0.
uint64_t vault_usage(const Client& client);

}  // namespace vova::client
