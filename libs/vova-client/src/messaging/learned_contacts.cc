/*
 * Stores contacts the client learns on its own rather than from the user. Each new contact's
 * identity log is fetched and checked, and the resulting pin and trust state are stored with a
 * username that may be made unique against existing contacts. learn_member walks a group's
 * members, skips the own account and known contacts, and adds each of the rest. The first fetch
 * error stops the walk, and contacts added before it stay in memory. Nothing in these functions
 * saves the state.
 */
#include "vova/client/messaging/learned_contacts.h"

#include <algorithm>

#include "vova/client/api/unix_time.h"
#include "vova/client/identity/pin_check.h"

namespace vova::client {

ClientResult<void> add_learned_contact(Client& client, const std::string& account_id,
                                       std::string username) {
  // The log is fetched before anything is written, so a failed fetch leaves state.contacts
  // untouched.
  auto log = client.api().fetch_identity_log(account_id);
  if (!log) return std::unexpected(log.error());
  // Checked with no earlier pin (std::nullopt); the pin and state it yields are stored as they
  // come.
  PinCheck check = check_contact_log(*log, std::nullopt, account_id);
  // Assignment through operator[] replaces any existing entry for this account, events included.
  client.state().contacts[account_id] = Contact{.account_id = account_id,
                                                .username = std::move(username),
                                                .display_name = std::nullopt,
                                                .pin = std::move(check.pin),
                                                .state = check.state,
                                                .events = {},
                                                .added_at = static_cast<int64_t>(unix_now())};
  return {};
}

// Returns wanted if no contact's username or display name equals it, else tries "wanted (2)",
// "wanted (3)", and so on: with "Ana" and "Ana (2)" taken the result is "Ana (3)".
std::string learned_contact_name(const State& state, const std::string& wanted) {
  const auto taken = [&state](const std::string& name) {
    return std::ranges::any_of(state.contacts, [&name](const auto& entry) {
      return entry.second.username == name || entry.second.display_name == name;
    });
  };
  std::string name = wanted;
  for (int n = 2; taken(name); ++n) name = wanted + " (" + std::to_string(n) + ")";
  return name;
}

std::string unknown_sender_name(std::string_view account_id) {
  // substr takes at most 8 characters, so a shorter id is kept whole: "abc" gives "unknown-abc".
  return "unknown-" + std::string(account_id.substr(0, 8));
}

ClientResult<void> learn_member(Client& client, const GroupMeta& group) {
  for (const std::string& member : group.members) {
    if (member == client.state().account_id || client.state().contacts.contains(member)) continue;
    auto name = group.names.find(member);
    // A member the group names gets "name (via group)" made unique; one without a name gets
    // "member-" plus the first 8 characters of its id, which is not made unique.
    std::string username =
        name == group.names.end()
            ? "member-" + member.substr(0, 8)
            : learned_contact_name(client.state(), name->second + " (via " + group.name + ")");
    // Returns on the first failure; members added before it stay in the contacts map.
    if (auto added = add_learned_contact(client, member, std::move(username)); !added) return added;
  }
  return {};
}

}  // namespace vova::client
