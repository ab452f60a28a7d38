// Test seam of write_atomic: a hook runs after each step of the write, so that tests can
// fail a step the way the system would, or end the process there to stand for a crash,
// and check what is left behind. Programs only ever use write_atomic.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "vova/client/keystore/client_error.h"
#include "vova/crypto/bytes.h"

namespace vova::client {

// Called with the name of the step just done: "folders made", "temporary file created",
// "bytes written", "synced", "renamed", "folder synced". An error it returns becomes the
// failure of that step.
using WriteStepHook = std::function<ClientResult<void>(std::string_view step)>;

ClientResult<void> write_atomic_hooked(const std::filesystem::path& target, ByteView bytes,
                                       const WriteStepHook& hook);

enum class AtomicWriteFault {
  kNone,
  kWrite,   // the bytes are in the temporary file, and the write then fails with EIO
  kRename,  // the file is written and synced, and the rename then fails with EIO
};

ClientResult<void> write_atomic_with_fault(const std::filesystem::path& target, ByteView bytes,
                                           AtomicWriteFault fault);

}  // namespace vova::client
