// GroupMeta: the record of a group or channel, its consistency rules and the rules for
// applying a record that a message brings.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "vova/client/state/json_codec.h"

namespace vova::client {

enum class GroupKind : uint8_t { kGroup, kChannel };

template <>
struct EnumSpec<GroupKind> {
  static constexpr std::array<std::string_view, 2> kTexts = {"group", "channel"};
};

struct GroupMeta {
  std::string id;
  std::string creator;
  std::string nonce;
  std::string name;
  GroupKind kind = GroupKind::kGroup;
  std::vector<std::string> owners;
  std::vector<std::string> members;
  uint64_t version = 0;
  uint64_t epoch = 0;
  // Account id to the user name under which the member is shown.
  std::map<std::string, std::string> names;
  bool operator==(const GroupMeta&) const = default;
};

template <>
struct RecordSpec<GroupMeta> {
  static constexpr std::string_view kName = "GroupMeta";
  static constexpr size_t kArrayMinimum = 8;
  static constexpr auto kFields = std::tuple{
      required_field("id", &GroupMeta::id),           required_field("creator", &GroupMeta::creator),
      required_field("nonce", &GroupMeta::nonce),     required_field("name", &GroupMeta::name),
      required_field("kind", &GroupMeta::kind),       required_field("owners", &GroupMeta::owners),
      required_field("members", &GroupMeta::members), required_field("version", &GroupMeta::version),
      defaulted_field("epoch", &GroupMeta::epoch),    defaulted_field("names", &GroupMeta::names)};
};

// Why a group record was refused. The text is what the user eventually sees; the client
// error of the key store carries it as invalid input.
struct GroupRuleError {
  std::string_view text;
  bool operator==(const GroupRuleError&) const = default;
};

inline constexpr GroupRuleError kMalformedGroup{"malformed group state"};
inline constexpr GroupRuleError kGroupIntroducedByNonOwner{"group introduced by a non-owner"};
inline constexpr GroupRuleError kGroupChangeByNonOwner{"group change by a non-owner"};

// The rules every stored record satisfies: a 32-digit hexadecimal nonce, the id derived
// from creator and nonce, the creator as sole owner, a name that is not blank and at most
// 100 bytes, 1 to 1000 members in canonical UUID form including the creator, a version
// above 0, and at most 1000 names of at most 64 bytes.
std::expected<void, GroupRuleError> validate_group(const GroupMeta& group);

enum class GroupReceipt { kStored, kReplaced, kIgnored };

// Applies a record that a message from `sender` brought to `groups` (keyed by group id):
// a new group is stored only when the sender created it and `own_account` is a member; a
// held group is replaced by a higher version from one of its owners that keeps kind,
// creator and nonce; a version that is not higher is ignored.
std::expected<GroupReceipt, GroupRuleError> receive_group(std::map<std::string, GroupMeta>& groups,
                                                          const GroupMeta& incoming,
                                                          std::string_view sender,
                                                          std::string_view own_account);

// A change of members that an owner makes: the accounts to add, each with the user name it
// is shown under, and the accounts to remove.
struct MemberChange {
  std::vector<std::pair<std::string, std::string>> add;  // account id, user name
  std::vector<std::string> remove;
};

// The next version of `group` after `change`: the removed accounts leave members and
// owners, the added ones join members (once) and get their names entry, members are
// sorted by bytes. Names are kept only for members and for the accounts removed now: a
// group whose membership turns over keeps its names map within the limit of 1000, and the
// notices of this change can still name who left. The result is not validated.
GroupMeta changed_members(GroupMeta group, const MemberChange& change);

}  // namespace vova::client
