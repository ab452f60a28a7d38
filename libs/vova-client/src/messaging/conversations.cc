#include "vova/client/messaging/conversations.h"

#include <algorithm>

#include "vova/client/common/uuid.h"
#include "vova/client/state/ids.h"

namespace vova::client {

bool has_noncanonical_id(std::span<const std::string> ids) {
  return !std::all_of(ids.begin(), ids.end(),
                      [](const std::string& id) { return is_canonical_uuid(id); });
}

ClientResult<std::string> start_direct(Client& client, std::string_view account_id) {
  State& state = client.state();
  if (!state.contacts.contains(std::string(account_id))) {
    return std::unexpected(ClientError::not_found(std::string(account_id)));
  }
  std::vector<std::string> members = {state.account_id, std::string(account_id)};
  std::string conv = conversation_id(members);
  if (!state.conversations.contains(conv)) {
    state.conversations.emplace(conv, Conversation{conv, std::move(members), {}});
  }
  // Saved even when the conversation existed: one that an earlier failed save left only
  // in memory reaches the disk now.
  if (auto saved = save_state(client); !saved) return std::unexpected(saved.error());
  return conv;
}

}  // namespace vova::client
