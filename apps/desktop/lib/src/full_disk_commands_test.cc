// Every command on a full disk: it fails with the disk's error in our words, and the open
// account is left as it was, in memory as on disk; once there is room again, what was
// refused goes through once.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "small_disk.h"
#include "two_profiles_test_support.h"
#include "vova/client/state/state.h"

namespace vova::desktop::testing {
namespace {

namespace fs = std::filesystem;


// Dora's profile is placed on a small disk of its own, while Bob comes from TwoProfiles; SetUp
// gives Dora a contact, a vault item, a group, a read direct message and a second message still
// waiting on the service, so every command in the test has something to act on.
class FullDisk : public TwoProfiles {
 protected:
  void SetUp() override {
    // Without a separately mounted small file system the disk cannot be filled, so the whole test
    // is skipped rather than failed.
    if (!disk.mounted()) GTEST_SKIP() << "no file system of its own: " << disk.why();
    auto created = run(dora, "create_account", create_args("dora"));
    ASSERT_TRUE(created) << created.error();
    dora_id = created->at("account").at("account_id");
    auto bob_created = create(bob, "bob");
    ASSERT_TRUE(bob_created) << bob_created.error();
    bob_id = bob_created->at("account").at("account_id");
    ASSERT_TRUE(run(dora, "add_contact", {{"username", "bob"}}));
    ASSERT_TRUE(run(bob.app, "add_contact", {{"username", "dora"}}));

    std::ofstream(outside.path() / "notes.txt") << "notes";
    auto added = run(dora, "vault_add", {{"path", (outside.path() / "notes.txt").string()}});
    ASSERT_TRUE(added) << added.error();
    item_id = added->at("id");
    auto group = run(dora, "create_group", {{"name", "team"}, {"members", {bob_id}}});
    ASSERT_TRUE(group) << group.error();
    group_id = group->at("conv");
    ASSERT_TRUE(run(bob.app, "send", {{"to", {dora_id}}, {"text", "read me"}}));
    auto synced = run(dora, "sync");
    // Exactly one new message is expected, Bob's "read me", which later gives a message to open.
    ASSERT_TRUE(synced && synced->at("new") == 1) << (synced ? synced->dump() : synced.error());
    auto listed = run(dora, "conversations");
    ASSERT_TRUE(listed);
    // Dora has the group and the direct conversation with Bob; whichever id is not the group's is
    // taken as the direct one.
    for (const Json& conversation : *listed) {
      if (conversation.at("id") != group_id) direct_id = conversation.at("id");
    }
    auto messages = run(dora, "messages", {{"conv", direct_id}});
    ASSERT_TRUE(messages && messages->size() == 1u);
    message_id = messages->at(0).at("id");
    // Waits in the inbox for a sync on the full disk.
    ASSERT_TRUE(run(bob.app, "send", {{"to", {dora_id}}, {"text", "still coming"}}));
  }

  // The open account's State as a document, read under the account lock.
  std::string state_in_memory() {
    // with_account hands the client over in a callback; the promise carries the document out of
    // it, and get() waits until the callback has set the value.
    std::promise<std::string> text;
    dora.with_account([&](std::unique_ptr<client::Client>& slot) {
      text.set_value(std::string(client::write_state_document(slot->state())));
    });
    return text.get_future().get();
  }

  ScratchFolder outside;
  SmallDisk disk;
  // Dora's profile folder sits on the small disk, so every write to her state or vault meets the
  // full disk.
  AppState dora{disk.path() / "profile", desktop_commands(test_command_options())};
  std::string dora_id, bob_id, item_id, group_id, direct_id, message_id;
};

// Each case is refused on a full disk with the system's error text and leaves state in memory and
// on disk as it was; afterwards the one waiting message and the single vault item are all that
// come through.
TEST_F(FullDisk, EveryCommandSavesItsChangeOrLeavesNone) {
  struct Case {
    const char* cmd;
    Json args;
  };
  const Case cases[] = {
      {"vault_add", {{"path", (outside.path() / "notes.txt").string()}}},
      {"vault_update", {{"id", item_id}, {"folder", "elsewhere"}}},
      {"vault_delete", {{"id", item_id}}},
      {"vault_export", {{"id", item_id}, {"dest", (outside.path() / "out.txt").string()}}},
      // The exported file itself meets the full disk.
      {"vault_export", {{"id", item_id}, {"dest", (disk.path() / "out.txt").string()}}},
      {"create_group", {{"name", "second team"}, {"members", {bob_id}}}},
      {"update_group", {{"id", group_id}, {"remove", {bob_id}}}},
      {"rename_contact", {{"account_id", bob_id}, {"name", "Bobby"}}},
      {"set_default_level", {{"level", "strong"}}},
      {"ack_recovery", Json::object()},
      {"open_message", {{"conv", direct_id}, {"id", message_id}}},
      {"send", {{"to", {bob_id}}, {"text", "lost?"}}},
      {"sync", Json::object()},
  };
  // Both snapshots are taken before filling the disk, so every case compares against the same
  // starting point.
  const std::string before = state_in_memory();
  const std::string file_before = read_text(dora.profile_dir() / "state.bin");
  disk.fill();
  for (const Case& c : cases) {
    CommandResult result = run(dora, c.cmd, c.args);
    ASSERT_FALSE(result) << c.cmd << " " << c.args;
    EXPECT_EQ(result.error(), "No space left on device") << c.cmd << " " << c.args;
    // State in memory is compared after every case, so one command that changes memory before a
    // failed save would be caught even if later cases matched.
    EXPECT_EQ(state_in_memory(), before) << c.cmd << " " << c.args;
  }
  // The saved state file must be byte-for-byte what it was before the disk was filled.
  EXPECT_EQ(read_text(dora.profile_dir() / "state.bin"), file_before);
  // The refused sync left Bob's "still coming" message on the service, so one message is still
  // queued for Dora's device.
  EXPECT_EQ(service.queued_messages(run(dora, "status")->at("account").at("device_id").get<std::string>()), 1u);

  disk.make_room();
  auto synced = run(dora, "sync");
  ASSERT_TRUE(synced) << synced.error();
  // Only the message held back during the full disk arrives now, once, bringing the direct
  // conversation to 2 messages.
  EXPECT_EQ(synced->at("new"), 1);
  EXPECT_EQ(run(dora, "messages", {{"conv", direct_id}})->size(), 2u);
  // The refused vault_add and vault_delete left the single item from SetUp.
  EXPECT_EQ(run(dora, "vault_list", Json::object())->size(), 1u);
  // Nothing that the refused commands began is left in the profile.
  for (const auto& entry : fs::recursive_directory_iterator(dora.profile_dir())) {
    const std::string name = entry.path().filename();
    // Files with a .tmp prefix are what an interrupted save would leave behind; none may remain.
    EXPECT_FALSE(name.starts_with(".tmp")) << entry.path();
  }
  // The vault folder holds one entry, the item from SetUp, so the refused vault_add left no file
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dora.profile_dir() / "vault"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace vova::desktop::testing
