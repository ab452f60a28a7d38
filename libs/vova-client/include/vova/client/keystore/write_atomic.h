// Replacing keystore.json and state.bin: the new bytes go to a fresh private temporary
// file beside the target, reach the disk, and then take the target's name in one rename,
// after which the folder itself is synced so that the rename survives a power cut. The
// target holds either its complete old or its complete new content at every moment.
#pragma once

#include <filesystem>
#include <functional>

#include "vova/client/keystore/client_error.h"
#include "vova/crypto/bytes.h"
#include "vova/envelope/byte_io.h"

namespace vova::client {

// Creates the target's folder and every missing ancestor with mode 0700 (existing folders
// keep their mode). InvalidInput "path" for a target without a parent folder; Io for any
// failure of the file system, after which no temporary file is left.
ClientResult<void> write_atomic(const std::filesystem::path& target, ByteView bytes);

// The same for content too large to hold whole: `write` streams it into the temporary
// file through `out`. An error it returns ends the write as a failed write does, the old
// target left in place.
using ContentWriter = std::function<ClientResult<void>(CountingWriter& out)>;
ClientResult<void> write_atomic_streamed(const std::filesystem::path& target,
                                         const ContentWriter& write);

// Creates `folder` and its missing ancestors with mode 0700, syncing the parent of each
// folder made so that the new entry survives a power cut.
ClientResult<void> create_private_folders(const std::filesystem::path& folder);

// Removes the temporary files that writes into `folder` left behind when the process died
// between creating one and renaming it. A file that a live write holds (it keeps its
// temporary file locked) is passed by, and so is anything that is not a regular file of
// this user. Failures are ignored: the files are only clutter.
void remove_stale_temp_files(const std::filesystem::path& folder);

}  // namespace vova::client
