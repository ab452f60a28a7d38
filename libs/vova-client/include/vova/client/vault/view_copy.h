// Where a decrypted view copy of an attachment goes: a file named after the attachment in
// a fresh folder of its own under the view folder. The name comes from the peer who sent
// the attachment, so it is made safe before it touches the file system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "vova/client/keystore/client.h"

namespace vova::client {

// The file name for an attachment name: well-formed UTF-8 (ill-formed bytes become
// U+FFFD), every "/", ":", "\", NUL and other control character replaced by "_", "file"
// put in front of an empty name or one that starts with "." (no hidden files, no "."
// or ".."), and at most 255 bytes, cut on a character boundary.
std::string view_file_name(std::string_view attachment_name);

// Makes "{view folder}/{random UUID}/" and creates the named file in it, empty, mode
// 0600, failing when anything already has that name; the file's path, checked to lie
// inside the new folder once links are resolved. Io for file-system failures.
ClientResult<std::filesystem::path> create_view_file(const Client& client,
                                                     std::string_view attachment_name);

}  // namespace vova::client
