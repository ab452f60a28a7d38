// Re-keying the whole cloud vault after the account's devices changed, so that a new
// device can open every entry and a revoked one is no longer among their recipients.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "vova/client/keystore/client.h"
#include "vova/client/keystore/client_error.h"

namespace vova::client {

// Re-keys every entry of the server's list for the own active devices of the entry's
// suite, uploading each re-keyed blob anew and filing it with its new metadata; returns how
// many entries were re-keyed. The metadata of an entry in `listed_before` may have been
// signed by any device the own log ever held (the devices of a revocation in progress);
// every other entry's must come from an active device. An entry that cannot be handled is
// skipped with the security event "vault_rewrap_skipped" (silently when its metadata is not
// sealed to this device) and leaves no working file; a failing request ends the run, with
// the entries before it re-keyed. The state is saved at the end.
ClientResult<uint64_t> rewrap_cloud_vault(Client& client,
                                          const std::optional<std::set<std::string>>& listed_before);

}  // namespace vova::client
