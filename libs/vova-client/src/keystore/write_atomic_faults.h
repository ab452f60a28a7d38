// Test seam of write_atomic: fails one step the way the system would, so that tests can
// check what a failure leaves behind. Programs only ever use kNone.
#pragma once

#include <filesystem>

#include "vova/client/keystore/client_error.h"
#include "vova/crypto/bytes.h"

namespace vova::client {

enum class AtomicWriteFault {
  kNone,
  kWrite,   // the write stops half way with EIO
  kRename,  // the file is written and synced, and the rename then fails with EIO
};

ClientResult<void> write_atomic_with_fault(const std::filesystem::path& target, ByteView bytes,
                                           AtomicWriteFault fault);

}  // namespace vova::client
