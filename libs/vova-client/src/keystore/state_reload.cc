/*
 * Replaces the client's state in memory with what its state.bin holds; on any failure the state in
 * memory stays as it was.
 */
#include "vova/client/keystore/state_reload.h"

#include "vova/client/keystore/state_file.h"

namespace vova::client {

ClientResult<void> reload_state(Client& client) {
  auto saved = load_state(account_file_paths(client.account_dir()).state, client.keystore());
  if (!saved) return std::unexpected(saved.error());
  client.state() = std::move(*saved);
  return {};
}

}  // namespace vova::client
