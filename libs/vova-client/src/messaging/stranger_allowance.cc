/*
 * Decides whether a sender counts as a stranger and measures how much the history holds from them.
 * is_stranger rules out this account, contacts the user named, and members of a group this account
 * created or has written in; stored_bytes_from walks every conversation on each call.
 */
#include "messaging/stranger_allowance.h"

#include <algorithm>

namespace vova::client {
namespace {

// The names the inbox and group membership give the contacts they learn; adding or
// naming the contact replaces them.
bool generated_name(const Contact& contact) {
  const std::string& name = contact.username;
  return !contact.display_name &&
         (name.starts_with("unknown-") || name.starts_with("member-") || name.find(" (via ") != std::string::npos);
}

bool accepted_group(const State& state, const GroupMeta& group) {
  // A group this account created counts at once; otherwise its conversation, found under the group
  // id, must hold an outgoing message that is not a notice.
  if (group.creator == state.account_id) return true;
  auto conversation = state.conversations.find(group.id);
  return conversation != state.conversations.end() &&
         std::ranges::any_of(conversation->second.messages,
                             [](const StoredMessage& message) { return message.outgoing && !message.notice; });
}

}  // namespace

bool is_stranger(const State& state, const std::string& sender) {
  if (sender == state.account_id) return false;
  auto contact = state.contacts.find(sender);
  if (contact != state.contacts.end() && !generated_name(contact->second)) return false;
  return std::ranges::none_of(state.groups, [&](const auto& entry) {
    const GroupMeta& group = entry.second;
    return std::ranges::find(group.members, sender) != group.members.end() && accepted_group(state, group);
  });
}

uint64_t stored_bytes_from(const State& state, const std::string& sender) {
  uint64_t total = 0;
  for (const auto& [id, conversation] : state.conversations) {
    for (const StoredMessage& message : conversation.messages) {
      // Counts incoming messages only, by the length of their secret JSON form, so the total
      // follows the size the state document stores, not the text alone.
      if (!message.outgoing && message.from_account == sender) total += to_secret_json(message).size();
    }
  }
  return total;
}

}  // namespace vova::client
