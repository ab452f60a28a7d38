/*
 * Names group members as the user sees them and stores local notices in a group's conversation.
 * group_member_name tries these in turn: the own account, the contact's display name, the
 * contact's username unless it starts with "unknown-", a name the owner gave in the group record,
 * and finally the given fallback or the id's first 8 characters. added_member_names and
 * removed_member_names share one helper and differ only in which member list is checked against
 * which. add_group_notice appends an outgoing, verified message that carries the notice text and a
 * copy of the group record.
 */
#include "vova/client/messaging/group_notices.h"

#include <algorithm>

#include "vova/client/api/unix_time.h"
#include "vova/client/common/uuid.h"

namespace vova::client {
namespace {

bool contains(std::span<const std::string> ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// For each id of `from` that `without` lacks: its name as the user sees it, "you" for
// this account inside the sentence.
std::vector<std::string> names_missing_from(const State& state, const GroupMeta& group,
                                            std::span<const std::string> from,
                                            std::span<const std::string> without) {
  // Names follow the order of `from`, and an id listed twice there is named twice.
  std::vector<std::string> names;
  for (const std::string& id : from) {
    if (contains(without, id)) continue;
    // "you" is lower case because it sits inside a sentence, while group_member_name gives "You"
    // for an actor at the start.
    names.push_back(id == state.account_id ? "you" : group_member_name(state, group, id));
  }
  return names;
}

}  // namespace

std::string group_member_name(const State& state, const GroupMeta& group, const std::string& id,
                              std::string_view unnamed) {
  if (id == state.account_id) return "You";
  if (auto contact = state.contacts.find(id); contact != state.contacts.end()) {
    if (contact->second.display_name) return *contact->second.display_name;
    // A username starting with "unknown-" is the placeholder a learned contact gets, so it is
    // passed over in favour of an owner-given name or the id prefix.
    if (!contact->second.username.starts_with("unknown-")) return contact->second.username;
  }
  if (auto named = group.names.find(id); named != group.names.end()) {
    // The suffix marks a name that comes from the group's owner rather than from the user's own
    // contacts.
    return named->second + " (named by owner)";
  }
  // Ids are canonical UUIDs, so 8 bytes are 8 characters.
  return unnamed.empty() ? id.substr(0, 8) : std::string(unnamed);
}

ClientResult<void> add_group_notice(Client& client, const GroupMeta& group, std::string_view text) {
  // The id is made first, so a failure returns before the conversation is touched.
  auto id = new_random_uuid();
  if (!id) return std::unexpected(id.error());
  // This must come before the at() below, which throws when no conversation with group.id exists.
  upsert_group_conversation(client, group);
  const State& state = client.state();
  // One timestamp serves as both sent_at and at.
  const auto now = static_cast<int64_t>(unix_now());

  StoredMessage notice;
  notice.body.v = 1;
  notice.body.id = std::move(*id);
  notice.body.conv = group.id;
  notice.body.members = group.members;
  notice.body.sent_at = now;
  notice.body.group = group;
  notice.from_account = state.account_id;
  notice.from_device = state.device_id;
  notice.outgoing = true;
  notice.sender_state = TrustState::kVerified;
  notice.at = now;
  notice.suite = 1;
  notice.notice = std::string(text);
  // This goes through client.state() again because `state` above is a const reference.
  client.state().conversations.at(group.id).messages.push_back(std::move(notice));
  return {};
}

std::vector<std::string> added_member_names(const State& state, const GroupMeta& new_group,
                                            std::span<const std::string> old_members) {
  return names_missing_from(state, new_group, new_group.members, old_members);
}

std::vector<std::string> removed_member_names(const State& state, const GroupMeta& new_group,
                                              std::span<const std::string> old_members) {
  return names_missing_from(state, new_group, old_members, new_group.members);
}

}  // namespace vova::client
