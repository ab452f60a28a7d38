/*
 * Builds the record of a new group created by this account. Each member's name comes from the
 * contacts and the creator's from its own username. The member list is sorted and has duplicates
 * removed, and a random nonce makes the id. The record starts at version 1 and epoch 0 and is
 * returned only if validate_group_meta accepts it.
 */
#include "vova/client/messaging/group_creation.h"

#include <algorithm>

#include "identity/hex_text.h"
#include "identity/unicode_trim.h"
#include "vova/client/keystore/client_checks.h"
#include "vova/client/state/ids.h"
#include "vova/crypto/random.h"

namespace vova::client {

ClientResult<GroupMeta> new_group_record(const State& state, std::string_view name, GroupKind kind,
                                         std::span<const std::string> members) {
  GroupMeta group;
  group.names[state.account_id] = state.username;
  for (const std::string& member : members) {
    auto contact = state.contacts.find(member);
    // A single member who is not a contact fails the whole call, and no partial record is
    // returned.
    if (contact == state.contacts.end())
      return std::unexpected(ClientError::not_found("contact " + member));
    group.names[member] = contact->second.username;
  }
  group.members.assign(members.begin(), members.end());
  group.members.push_back(state.account_id);
  std::ranges::sort(group.members);
  // Example: members {b, a, b} and creator c sort to {a, b, b, c} and leave {a, b, c}.
  group.members.erase(std::unique(group.members.begin(), group.members.end()), group.members.end());

  // The nonce makes the id unique among all groups the account ever creates.
  auto nonce = random_array<16>();
  if (!nonce) return std::unexpected(nonce.error());
  group.nonce = lower_hex(nonce->span());
  group.id = group_id(state.account_id, group.nonce);
  group.creator = state.account_id;
  group.name = std::string(trim_unicode_space(name));
  group.kind = kind;
  group.owners = {state.account_id};
  group.version = 1;
  group.epoch = 0;
  if (auto valid = validate_group_meta(group); !valid) return std::unexpected(valid.error());
  return group;
}

}  // namespace vova::client
