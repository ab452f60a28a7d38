// Reading a whole small file (keystore.json, state.bin) into memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "vova/client/keystore/client_error.h"

namespace vova::client {

// Reads the regular file at `path` (a link to one is followed) of at most `max_size`
// bytes. Io with the system's text when it cannot be opened (a missing file included) or
// read; Io "{name}: not a regular file" for a pipe, device or folder, which is never
// waited on; Io "{name}: larger than {max_size} bytes" before reading a larger file, or
// when it grows past the bound while being read.
ClientResult<std::string> read_whole_file(const std::filesystem::path& path, uint64_t max_size);

}  // namespace vova::client
