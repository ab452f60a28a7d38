// Where a decrypted view copy of an attachment goes: a file named after the attachment in
// a fresh folder of its own under the view folder. The name comes from the peer who sent
// the attachment, so it is made safe before it touches the file system.
#pragma once

#include <filesystem>
#include <string_view>

#include "vova/client/keystore/client.h"

namespace vova::client {

// Makes "{view folder}/{random UUID}/" and creates the file named `safe_file_name` of the
// attachment name in it, empty, mode 0600, failing when anything already has that name;
// the file's path, checked to lie inside the new folder once links are resolved. Io for file-system failures.
ClientResult<std::filesystem::path> create_view_file(const Client& client,
                                                     std::string_view attachment_name);

}  // namespace vova::client
