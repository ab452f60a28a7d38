// Group creations killed at any moment, as a crash or a power cut would end them: the
// profile unlocks after each, with nothing of the creation left in its folders, and holds
// each group in full (its record, its conversation with the notice of its creation, both
// members) or not at all; a member only ever learns of a group its owner kept, and of
// every creation that returned.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "keystore/kill_test_support.h"
#include "two_profiles_test_support.h"
#include "vova/client/keystore/client.h"

namespace vova::desktop::testing {
namespace {

class GroupCreationKillTest : public MutualContacts {
 protected:
  // The ids of the groups the device's open account holds, each checked to be whole.
  std::set<std::string> whole_groups(Device& device) {
    std::vector<std::string> members{alice_id, bob_id};
    std::ranges::sort(members);
    std::promise<std::set<std::string>> ids;
    device.app.with_account([&](std::unique_ptr<client::Client>& slot) {
      std::set<std::string> found;
      const client::State& state = slot->state();
      for (const auto& [id, group] : state.groups) {
        found.insert(id);
        EXPECT_EQ(group.members, members) << id;
        auto conversation = state.conversations.find(id);
        const bool noted = conversation != state.conversations.end() &&
                           !conversation->second.messages.empty() &&
                           conversation->second.messages.front().notice.has_value();
        EXPECT_TRUE(noted) << id << " has no conversation that begins with its notice";
      }
      ids.set_value(std::move(found));
    });
    return ids.get_future().get();
  }
};

TEST_F(GroupCreationKillTest, ACreationKilledAnywhereKeepsTheGroupWholeOrNotAtAll) {
  ASSERT_TRUE(run(alice.app, "lock"));  // the runs take the profile themselves
  int run_number = 0;
  std::set<std::string> returned;
  const auto create = [&](const client::testing::ChildReport& report) {
    AppState app(alice.profile(), desktop_commands(test_command_options()));
    if (!run(app, "unlock", {{"passphrase", "correct horse"}})) return;
    auto group = run(app, "create_group",
                     {{"name", "club " + std::to_string(run_number)}, {"members", {bob_id}}});
    if (group) report(group->at("conv").get<std::string>());
  };
  client::testing::kill_during(16, create, [&](const client::testing::KilledRun& killed) {
    ++run_number;
    client::testing::expect_profile_free(alice.profile());
    auto unlocked = run(alice.app, "unlock", {{"passphrase", "correct horse"}});
    ASSERT_TRUE(unlocked) << unlocked.error();
    const std::set<std::string> kept = whole_groups(alice);
    for (const std::string& id : killed.reports) EXPECT_TRUE(kept.contains(id)) << id;
    returned.insert(killed.reports.begin(), killed.reports.end());
    ASSERT_TRUE(run(alice.app, "lock"));
    client::testing::expect_no_working_files(alice.profile());
  });

  ASSERT_TRUE(run(alice.app, "unlock", {{"passphrase", "correct horse"}}));
  const std::set<std::string> kept = whole_groups(alice);
  auto synced = run(bob.app, "sync");
  ASSERT_TRUE(synced) << synced.error();
  const std::set<std::string> learnt = whole_groups(bob);
  for (const std::string& id : learnt) EXPECT_TRUE(kept.contains(id)) << id;
  for (const std::string& id : returned) EXPECT_TRUE(learnt.contains(id)) << id;
}

}  // namespace
}  // namespace vova::desktop::testing
