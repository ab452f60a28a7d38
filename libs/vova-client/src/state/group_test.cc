/*
 * Tests group ids and the group rules: validating records at their size and format bounds,
 * receiving records in sequence, and member changes. That includes a long run of changes that must
 * keep producing valid records.
 */
#include "vova/client/state/group.h"

#include <gtest/gtest.h>

#include <functional>

#include "vova/client/state/ids.h"
#include "vova/crypto/hash.h"

namespace vova::client::group_test {
namespace {

constexpr const char* kCreator = "00000000-0000-4000-8000-000000000001";
constexpr const char* kMember = "00000000-0000-4000-8000-000000000002";

// Builds a canonical member id with `i` in its last 12 lowercase hex digits; for example,
// member(10) ends in "00000000000a".
std::string member(size_t i) {
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012zx", i);
  return text;
}

// The id is computed from the given nonce, so a replaced nonce still yields a consistent id.
GroupMeta valid_group(std::string nonce = "0123456789abcdef0123456789abcdef") {
  GroupMeta group;
  group.creator = kCreator;
  group.nonce = std::move(nonce);
  group.id = group_id(group.creator, group.nonce);
  group.name = "Team";
  group.owners = {kCreator};
  group.members = {kCreator, kMember};
  group.version = 1;
  return group;
}

TEST(GroupIds, AreLabelledDigestPrefixes) {
  EXPECT_EQ(group_id("c", "n").size(), 32u);
  // The conversation id ignores order and duplicate ids but not the set of ids.
  EXPECT_EQ(conversation_id({"b", "a", "b"}), conversation_id({"a", "b"}));
  EXPECT_NE(conversation_id({"a", "b"}), conversation_id({"a"}));
  const Digest48 digest = labelled_hash("vova/v1/group-id", {as_bytes("c"), as_bytes("n")});
  char first[3];
  std::snprintf(first, sizeof first, "%02x", digest[0]);
  // The id's first two characters are the hex of the first byte of the labelled hash of creator
  // and nonce.
  EXPECT_EQ(group_id("c", "n").substr(0, 2), first);
}

TEST(GroupRules, Validate) {
  struct Case {
    const char* what;
    std::function<void(GroupMeta&)> change;
    bool valid;
  };
  // Each case starts from valid_group() and changes one thing; the expected validity checks the
  // bounds on both sides.
  const Case cases[] = {
      {"valid", [](GroupMeta&) {}, true},
      {"uppercase nonce", [](GroupMeta& g) { g = valid_group("0123456789ABCDEF0123456789ABCDEF"); }, true},
      {"nonce of 31", [](GroupMeta& g) { g = valid_group(std::string(31, 'a')); }, false},
      {"nonce of 33", [](GroupMeta& g) { g = valid_group(std::string(33, 'a')); }, false},
      {"nonce not hex", [](GroupMeta& g) { g = valid_group(std::string(32, 'g')); }, false},
      {"id uppercase", [](GroupMeta& g) { for (char& c : g.id) c = static_cast<char>(std::toupper(c)); }, false},
      {"two owners", [](GroupMeta& g) { g.owners.push_back(kMember); }, false},
      {"owner not creator", [](GroupMeta& g) { g.owners = {kMember}; }, false},
      {"blank name", [](GroupMeta& g) { g.name = " \t\xC2\xA0"; }, false},
      {"name of 100 bytes", [](GroupMeta& g) { g.name = std::string(100, 'n'); }, true},
      {"name of 101 bytes", [](GroupMeta& g) { g.name = std::string(101, 'n'); }, false},
      {"no members", [](GroupMeta& g) { g.members.clear(); }, false},
      {"1000 members", [](GroupMeta& g) { g.members = {kCreator}; for (size_t i = 2; i <= 1000; ++i) g.members.push_back(member(i)); }, true},
      {"1001 members", [](GroupMeta& g) { g.members = {kCreator}; for (size_t i = 2; i <= 1001; ++i) g.members.push_back(member(i)); }, false},
      {"version 0", [](GroupMeta& g) { g.version = 0; }, false},
      {"member uppercase", [](GroupMeta& g) { g.members.push_back("00000000-0000-4000-8000-00000000000A"); }, false},
      {"member without hyphens", [](GroupMeta& g) { g.members.push_back("00000000000040008000000000000003"); }, false},
      {"creator not a member", [](GroupMeta& g) { g.members = {kMember}; }, false},
      {"name of 64 bytes", [](GroupMeta& g) { g.names[kMember] = std::string(64, 'x'); }, true},
      {"name of 65 bytes", [](GroupMeta& g) { g.names[kMember] = std::string(65, 'x'); }, false},
      {"1000 names", [](GroupMeta& g) { for (size_t i = 0; i < 1000; ++i) g.names[std::to_string(i)] = "n"; }, true},
      {"1001 names", [](GroupMeta& g) { for (size_t i = 0; i < 1001; ++i) g.names[std::to_string(i)] = "n"; }, false},
  };
  // Failures must all carry the single "malformed group state" text.
  for (const Case& c : cases) {
    GroupMeta group = valid_group();
    c.change(group);
    auto result = validate_group(group);
    EXPECT_EQ(result.has_value(), c.valid) << c.what;
    if (!result) {
      EXPECT_EQ(result.error().text, "malformed group state") << c.what;
    }
  }
}

TEST(GroupRules, Receipt) {
  std::map<std::string, GroupMeta> groups;
  GroupMeta group = valid_group();
  // The sender is not the creator, so the group is not introduced.
  EXPECT_EQ(receive_group(groups, group, kMember, kMember).error(), kGroupIntroducedByNonOwner);
  // The creator sends, but the receiving account member(9) is not a member.
  EXPECT_EQ(receive_group(groups, group, kCreator, member(9)).error(), kGroupIntroducedByNonOwner);
  EXPECT_EQ(receive_group(groups, group, kCreator, kMember), GroupReceipt::kStored);

  GroupMeta same = group;
  same.name = "Renamed";
  // Same version, so the rename is ignored and the stored name remains "Team".
  EXPECT_EQ(receive_group(groups, same, kCreator, kMember), GroupReceipt::kIgnored);
  EXPECT_EQ(groups.at(group.id).name, "Team");

  GroupMeta newer = group;
  newer.version = 2;
  // Version 2 from a member who is not an owner is refused.
  EXPECT_EQ(receive_group(groups, newer, kMember, kMember).error(), kGroupChangeByNonOwner);
  newer.kind = GroupKind::kChannel;
  // Even the creator cannot change the kind.
  EXPECT_EQ(receive_group(groups, newer, kCreator, kMember).error(), kGroupChangeByNonOwner);
  newer.kind = GroupKind::kGroup;
  newer.members.push_back(member(3));
  EXPECT_EQ(receive_group(groups, newer, kCreator, kMember), GroupReceipt::kReplaced);
  EXPECT_EQ(groups.at(group.id), newer);

  GroupMeta broken = newer;
  broken.version = 0;
  // Version 0 is caught by validation before the version comparison.
  EXPECT_EQ(receive_group(groups, broken, kCreator, kMember).error(), kMalformedGroup);
}

TEST(GroupMemberChange, RemovesAddsSortsAndNamesOnce) {
  GroupMeta group = valid_group();
  group.names = {{kCreator, "carol"}, {kMember, "mike"}};
  const GroupMeta changed =
      changed_members(group, {.add = {{member(9), "nina"}, {kCreator, "carol2"}}, .remove = {kMember}});
  EXPECT_EQ(changed.members, (std::vector<std::string>{kCreator, member(9)}));
  EXPECT_EQ(changed.owners, std::vector<std::string>{kCreator});
  // The removed member keeps its name for this change's notices; the re-added creator's
  // entry is refreshed without a second place in the list.
  EXPECT_EQ(changed.names, (std::map<std::string, std::string>{
                               {kCreator, "carol2"}, {kMember, "mike"}, {member(9), "nina"}}));
  EXPECT_EQ(changed.version, 2u);
  // An empty change still bumps the version and drops the previously removed member's name.
  const GroupMeta next = changed_members(changed, {});
  EXPECT_FALSE(next.names.contains(kMember));
  EXPECT_EQ(next.version, 3u);
}

// Members come and go in batches of 100: far more accounts than a group may name pass
// through it, and every update still gives a valid record.
TEST(GroupMemberChange, LongHistoryStaysWithinTheNameLimit) {
  GroupMeta group = valid_group();
  std::vector<std::string> current;
  // Over 12 rounds, each round removes the previous round's 100 accounts and adds 100 new ones, so
  // 1200 accounts pass through.
  for (size_t round = 0; round < 12; ++round) {
    MemberChange change{.add = {}, .remove = current};
    current.clear();
    for (size_t i = 0; i < 100; ++i) {
      current.push_back(member(100 + round * 100 + i));
      change.add.emplace_back(current.back(), "user" + std::to_string(round * 100 + i));
    }
    group = changed_members(std::move(group), change);
    ASSERT_TRUE(validate_group(group)) << "round " << round;
  }
  // The creator, kMember and the last round's 100 accounts give 102 members.
  EXPECT_EQ(group.members.size(), 102u);
  // Names hold at most the current round's 100 plus the 100 just removed, well below the limit of
  // 1000.
  EXPECT_LE(group.names.size(), 200u);
}

}  // namespace
}  // namespace vova::client::group_test
