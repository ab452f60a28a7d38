// The cloud vault: files and backups kept on the server as blobs that only this account's
// devices (and, for backups, its recovery key) can open, each named by a sealed CloudMeta.
// The server's list is the only index; nothing about entries is kept in the State.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"

namespace vova::client {

// The rows (CloudListRow values) of the entries whose metadata opens and was signed by an
// active device of the own verified identity, in the server's order. An entry not sealed
// to this device is left out silently; any other that fails is left out with the security
// event "vault_meta_rejected" (not saved here).
ClientResult<nlohmann::json> cloud_list(Client& client);

// Seals the file for the own active devices at the default level, uploads it and files
// the entry; returns the entry's id ("" when the server names none). Files inside the
// account folder are refused before any request.
ClientResult<std::string> cloud_upload(Client& client, const std::filesystem::path& path,
                                       std::string_view folder, const std::vector<std::string>& tags);

// Fetches the entry into a temporary file, checks that its content is the envelope the
// metadata names and decrypts it to `destination`, which stays untouched on any failure
// (and may not lie inside the account folder). Returns the plaintext bytes written.
ClientResult<uint64_t> cloud_download(Client& client, std::string_view id,
                                      const std::filesystem::path& destination);

ClientResult<void> cloud_delete(Client& client, std::string_view id);

// Seals the contacts and conversations for the own devices at the recovery key's level and
// for the recovery key itself, and stores them as a cloud vault entry; returns its id.
ClientResult<std::string> backup_create(Client& client);

}  // namespace vova::client
