// Reading a whole small file (keystore.json, state.bin) into memory.
#pragma once

#include <filesystem>
#include <string>

#include "vova/client/keystore/client_error.h"

namespace vova::client {

// Io with the system's text when the file cannot be opened (a missing file included) or read.
ClientResult<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace vova::client
