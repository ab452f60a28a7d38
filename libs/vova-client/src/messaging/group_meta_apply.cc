/*
 * Applies a group record received from a sender and turns any member change into one notice
 * sentence. The members held before the update are copied first, because apply_received_group
 * overwrites that record in state.groups. A notice is made only when the receipt is kReplaced. The
 * old and new member lists then give the added and removed names, which are joined after the
 * sender's display name.
 */
#include "vova/client/messaging/group_meta_apply.h"

#include <vector>

#include "vova/client/keystore/client_checks.h"
#include "vova/client/messaging/group_notices.h"

namespace vova::client {
// Makes at most two clauses. For example, added {"Ann", "you"} and nothing removed gives {"added
// Ann, you"}. When both lists are empty the result is empty, and apply_group_meta then says
// "updated the group" instead.
std::vector<std::string> member_change_parts(const std::vector<std::string>& added,
                                             const std::vector<std::string>& removed) {
  std::vector<std::string> parts;
  if (!added.empty()) parts.push_back("added " + joined_text(added, ", "));
  if (!removed.empty()) parts.push_back("removed " + joined_text(removed, ", "));
  return parts;
}

// A separator goes in only once text already holds something, so {"a", "b"} with ", " gives "a, b"
// and an empty list gives "".
std::string joined_text(const std::vector<std::string>& texts, std::string_view separator) {
  std::string text;
  for (const std::string& part : texts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

ClientResult<std::optional<std::string>> apply_group_meta(Client& client, const GroupMeta& incoming,
                                                          std::string_view sender) {
  State& state = client.state();
  // The notice compares against the members held before the record is replaced.
  std::vector<std::string> old_members;
  if (auto held = state.groups.find(incoming.id); held != state.groups.end()) {
    old_members = held->second.members;
  }
  auto receipt = apply_received_group(state.groups, incoming, sender, state.account_id);
  if (!receipt) return std::unexpected(receipt.error());
  // Any receipt other than kReplaced gives no notice and no error.
  if (*receipt != GroupReceipt::kReplaced) return std::nullopt;

  const std::vector<std::string> parts =
      member_change_parts(added_member_names(state, incoming, old_members),
                          removed_member_names(state, incoming, old_members));
  // The sender is looked up among the new record's names. owner_fallback_name() is returned when
  // nothing else names them.
  const std::string actor_name =
      group_member_name(state, incoming, std::string(sender), owner_fallback_name());
  if (parts.empty()) return actor_name + " updated the group";
  // For example, "Ann added Bob and removed you".
  return actor_name + " " + joined_text(parts, " and ");
}

}  // namespace vova::client
