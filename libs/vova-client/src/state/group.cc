/*
 * Sets the rules for group metadata records. A record must be well formed before it is accepted. A
 * new record is stored only when its creator introduces it and names the receiver as a member. A
 * stored record is replaced only by a higher version from a stored owner that keeps kind, creator
 * and nonce. changed_members builds the next version after members are added or removed.
 */
#include "vova/client/state/group.h"

#include <algorithm>

#include "vova/client/state/ids.h"
#include "vova/client/common/uuid.h"

namespace vova::client {
namespace {

bool is_hex(char c) {
  // Accepts both cases, so a nonce in upper case is as valid as one in lower case.
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Length in bytes of a Unicode white-space character at the start (or end) of `text`,
// 0 when there is none. Names are trimmed the way users expect from any text field.
size_t white_space_length(std::string_view text, bool at_end) {
  // Matched in order against the start or end of the text, after the one-byte ASCII checks.
  static constexpr std::string_view kMultiByte[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  if (text.empty()) return 0;
  const char edge = at_end ? text.back() : text.front();
  // Space and the control range from tab to carriage return count as one byte.
  if (edge == ' ' || (edge >= '\t' && edge <= '\r')) return 1;
  for (std::string_view space : kMultiByte) {
    if (at_end ? text.ends_with(space) : text.starts_with(space)) return space.size();
  }
  return 0;
}

bool is_blank(std::string_view text) {
  while (size_t n = white_space_length(text, false)) text.remove_prefix(n);
  return text.empty();
}

}  // namespace

std::expected<void, GroupRuleError> validate_group(const GroupMeta& group) {
  // The id is recomputed from creator and nonce, so an id differing in case fails. Exactly one
  // owner, the creator, is allowed, and the size check comes first so owners[0] is in range. The
  // name is 1–100 bytes and not blank. There are 1–1000 canonical member ids that include the
  // creator, and version is nonzero. `names` may hold up to 1000 entries of at most 64 bytes each,
  // and its keys need not be members.
  const bool valid =
      group.nonce.size() == 32 && std::all_of(group.nonce.begin(), group.nonce.end(), is_hex) &&
      group.id == group_id(group.creator, group.nonce) && group.owners.size() == 1 &&
      group.owners[0] == group.creator && !is_blank(group.name) && group.name.size() <= 100 &&
      !group.members.empty() && group.members.size() <= 1000 && group.version != 0 &&
      std::all_of(group.members.begin(), group.members.end(), is_canonical_uuid) &&
      std::find(group.members.begin(), group.members.end(), group.creator) != group.members.end() &&
      group.names.size() <= 1000 &&
      std::all_of(group.names.begin(), group.names.end(),
                  [](const auto& entry) { return entry.second.size() <= 64; });
  if (!valid) return std::unexpected(kMalformedGroup);
  return {};
}

std::expected<GroupReceipt, GroupRuleError> receive_group(std::map<std::string, GroupMeta>& groups,
                                                          const GroupMeta& incoming,
                                                          std::string_view sender,
                                                          std::string_view own_account) {
  // Validation comes first, so a malformed record is refused even when it carries a higher
  // version.
  if (auto ok = validate_group(incoming); !ok) return std::unexpected(ok.error());
  auto held = groups.find(incoming.id);
  if (held == groups.end()) {
    const bool member = std::find(incoming.members.begin(), incoming.members.end(), own_account) !=
                        incoming.members.end();
    // For an unknown id, only the creator may introduce the group, and only to an account that is
    // a member.
    if (sender != incoming.creator || !member) return std::unexpected(kGroupIntroducedByNonOwner);
    groups.emplace(incoming.id, incoming);
    return GroupReceipt::kStored;
  }
  const GroupMeta& stored = held->second;
  // A record that is the same version or older is dropped without error, whoever sent it. For
  // example, stored v1 and incoming v1 renamed gives kIgnored, and the stored name stays.
  if (incoming.version <= stored.version) return GroupReceipt::kIgnored;
  // Ownership is checked against the stored owners, not the owners the incoming record lists.
  const bool owner =
      std::find(stored.owners.begin(), stored.owners.end(), sender) != stored.owners.end();
  if (!owner || incoming.kind != stored.kind || incoming.creator != stored.creator ||
      incoming.nonce != stored.nonce) {
    return std::unexpected(kGroupChangeByNonOwner);
  }
  held->second = incoming;
  return GroupReceipt::kReplaced;
}

// Removals happen before additions, so an id in both lists ends as a member. An added id already
// present keeps its single place, and its name is refreshed. Names survive for current members and
// for ids removed in this change, so a removed member's name lasts one version and is gone after
// the next change. Members are then sorted and the version goes up by one.
GroupMeta changed_members(GroupMeta group, const MemberChange& change) {
  auto listed = [](const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  std::erase_if(group.members, [&](const std::string& id) { return listed(change.remove, id); });
  std::erase_if(group.owners, [&](const std::string& id) { return listed(change.remove, id); });
  for (const auto& [id, name] : change.add) {
    if (!listed(group.members, id)) group.members.push_back(id);
    group.names[id] = name;
  }
  std::erase_if(group.names, [&](const auto& entry) {
    return !listed(group.members, entry.first) && !listed(change.remove, entry.first);
  });
  std::sort(group.members.begin(), group.members.end());
  ++group.version;
  return group;
}

}  // namespace vova::client
