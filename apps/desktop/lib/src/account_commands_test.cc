#include <gtest/gtest.h>

#include <regex>

#include "two_profiles_test_support.h"
#include "vova/client/keystore/state_file.h"

namespace vova::desktop::testing {
namespace {

namespace fs = std::filesystem;

bool grouped_recovery_code(const Json& code) {
  static const std::regex kForm("^[^-]{4}(-[^-]{4}){13}$");
  return code.is_string() && std::regex_match(code.get<std::string>(), kForm);
}

Json account_of(AppState& app) { return run(app, "status")->at("account"); }

// Records security events straight into the open account, as the core does.
void record_events(AppState& app, int count) {
  std::promise<void> done;
  app.with_account([&](std::unique_ptr<client::Client>& slot) {
    for (int i = 0; i < count; ++i) {
      slot->state().security_events.push_back({.at = 1000 + i, .kind = "test", .detail = std::to_string(i)});
    }
    done.set_value();
  });
  done.get_future().wait();
}

TEST_F(TwoProfiles, CreateSettingsRecoveryAndRecover) {
  EXPECT_EQ(run(alice.app, "security_events").error(), "Locked");
  for (auto [device, name] : {std::pair{&alice, " Alice "}, std::pair{&bob, "bob"}}) {
    CommandResult created = create(*device, name);
    ASSERT_TRUE(created) << created.error();
    EXPECT_TRUE(grouped_recovery_code(created->at("recovery_code"))) << *created;
    Json status = *run(device->app, "status");
    EXPECT_EQ(status["profile_exists"], true);
    EXPECT_EQ(status["unlocked"], true);
    EXPECT_EQ(status["account"], created->at("account"));
    EXPECT_EQ(status["account"]["manager"], true);
    EXPECT_EQ(status["account"]["recovery_acknowledged"], false);
    EXPECT_EQ(status["account"]["pending_enrollment"], false);
    EXPECT_EQ(status["account"]["device_kind"], "desktop");
    EXPECT_NE(status["account"]["fingerprint"], "");
    EXPECT_NE(status["account"]["verification_uri"], "");
    EXPECT_NE(status["account"]["device_fingerprint"], "");
  }
  EXPECT_EQ(account_of(alice.app)["username"], "alice");
  EXPECT_EQ(run(alice.app, "no_such_command").error(), "unknown command no_such_command");

  // The default level.
  EXPECT_EQ(run(alice.app, "crypto_details")->at("default_level"), "base");
  struct LevelCase {
    Json args;
    CommandResult want;
  } levels[] = {
      {{{"level", "ULTRA"}}, Json{{"level", "ultra"}}},
      {{{"level", "strong"}}, Json{{"level", "strong"}}},
      {{{"level", "ultra_strong"}}, Json{{"level", "ultra"}}},
      {{{"level", "maximum"}}, command_error("unknown level")},
      {{{"level", 3}}, command_error("missing field level")},
  };
  for (const LevelCase& c : levels) EXPECT_EQ(run(bob.app, "set_default_level", c.args), c.want) << c.args;
  Json details = *run(bob.app, "crypto_details");
  EXPECT_EQ(details["default_level"], "ultra");
  EXPECT_EQ(details["device_levels"], (Json{"base", "strong", "ultra"}));
  EXPECT_EQ(details["components"].size(), 10u);
  EXPECT_EQ(details["levels"].size(), 3u);
  EXPECT_EQ(details["envelope_version"], 1);

  // Security events, newest first, at most 100.
  record_events(alice.app, 150);
  Json events = *run(alice.app, "security_events");
  ASSERT_EQ(events.size(), 100u);
  EXPECT_EQ(events.front(), (Json{{"at", 1149}, {"detail", "149"}, {"kind", "test"}}));
  EXPECT_EQ(events.back()["detail"], "50");

  EXPECT_EQ(*run(alice.app, "storage_usage"),
            (Json{{"objects", 0}, {"plan", "test"}, {"quota_bytes", int64_t{10} << 30}, {"used_bytes", 0}}));

  // Push registration: the provider exactly as named, optional members as their types say.
  const std::string device_id = account_of(bob.app)["device_id"];
  EXPECT_EQ(run(bob.app, "register_push", {{"provider", "FCM"}, {"token", "t"}}).error(),
            "invalid input: provider must be apns or fcm");
  EXPECT_EQ(run(bob.app, "register_push", {{"provider", "fcm"}}).error(), "missing field token");
  EXPECT_EQ(*run(bob.app, "register_push", {{"provider", "fcm"}, {"token", "t"}, {"sandbox", "true"}}),
            (Json{{"push_enabled", true}}));
  EXPECT_EQ(service.push_registration(device_id),
            (Json{{"provider", "fcm"}, {"sandbox", false}, {"token", "t"}, {"voip_token", nullptr}}));
  EXPECT_EQ(*run(bob.app, "unregister_push"), Json::object());
  EXPECT_EQ(service.push_registration(device_id), std::nullopt);

  // A new recovery key, acknowledged; it restores the account on a third device, which
  // revokes the first.
  CommandResult rotated = run(alice.app, "rotate_recovery");
  ASSERT_TRUE(rotated) << rotated.error();
  EXPECT_TRUE(grouped_recovery_code(rotated->at("recovery_code")));
  EXPECT_EQ(*run(alice.app, "ack_recovery"), Json::object());
  EXPECT_EQ(account_of(alice.app)["recovery_acknowledged"], true);

  Device third;
  CommandResult recovered = run(third.app, "recover",
                                {{"passphrase", "new phrase"}, {"server", server.origin()},
                                 {"username", "alice"}, {"recovery_code", rotated->at("recovery_code")},
                                 {"device_name", "spare"}, {"revoke_others", "false"}});
  ASSERT_TRUE(recovered) << recovered.error();
  EXPECT_EQ(recovered->at("account")["account_id"], account_of(alice.app)["account_id"]);
  EXPECT_EQ(recovered->at("account")["manager"], true);
  EXPECT_EQ(run(alice.app, "storage_usage").error(), "Not authorized. This device may have been revoked.");
  EXPECT_TRUE(run(third.app, "storage_usage"));
}

TEST_F(TwoProfiles, FailedCreationLeavesNoProfileAndUnlockTexts) {
  ASSERT_TRUE(create(alice, "alice"));

  // Refusals of the server and an unreachable one: nothing is written.
  service.throttle_account_creation(true);
  EXPECT_EQ(create(bob, "bob").error(), "Too many attempts. Please wait and try again.");
  service.throttle_account_creation(false);
  EXPECT_EQ(create(bob, "ALICE").error(), "That name is already taken.");
  Json unreachable = create_args("bob");
  unreachable["server"] = "https://127.0.0.1:1";
  EXPECT_TRUE(run(bob.app, "create_account", unreachable).error().starts_with("network: "));
  EXPECT_EQ(run(bob.app, "create_account", {{"passphrase", "p"}}).error(), "missing field server");
  EXPECT_FALSE(fs::exists(bob.profile()));

  // A state file that cannot be written: the key store goes too, and a retry succeeds.
  fs::create_directories(bob.profile() / "state.bin");
  EXPECT_TRUE(create(bob, "bob").error().starts_with("i/o: "));
  EXPECT_FALSE(fs::exists(bob.profile() / "keystore.json"));
  fs::remove(bob.profile() / "state.bin");
  ASSERT_TRUE(create(bob, "bob2"));
  // Private to the user: the folder the command made and the files in it.
  EXPECT_EQ(fs::status(alice.profile()).permissions(), fs::perms::owner_all);
  for (const char* file : {"keystore.json", "state.bin"}) {
    EXPECT_EQ(fs::status(alice.profile() / file).permissions(),
              fs::perms::owner_read | fs::perms::owner_write) << file;
  }

  // A second creation in a profile that exists.
  EXPECT_EQ(create(alice, "carol").error(), "invalid input: profile already exists");

  // Unlock after lock; a wrong passphrase changes nothing.
  EXPECT_EQ(*run(alice.app, "lock"), Json::object());
  EXPECT_EQ(run(alice.app, "crypto_details").error(), "Locked");
  EXPECT_EQ(run(alice.app, "unlock", {{"passphrase", "wrong"}}).error(),
            "That passphrase didn't unlock this device.");
  CommandResult unlocked = run(alice.app, "unlock", {{"passphrase", "correct horse"}});
  ASSERT_TRUE(unlocked) << unlocked.error();
  EXPECT_EQ(unlocked->at("account")["username"], "alice");
  EXPECT_TRUE(run(alice.app, "storage_usage"));  // logs in first
}


// A sealed file in the vault folder that no item names, as an add killed between putting it
// there and saving the state leaves, is gone after the next unlock; the item's file stays.
TEST_F(TwoProfiles, UnlockErasesSealedFilesNoItemNames) {
  ASSERT_TRUE(create(alice, "alice"));
  ScratchFolder outside;
  std::ofstream(outside.path() / "notes.txt") << "notes";
  auto added = run(alice.app, "vault_add", {{"path", (outside.path() / "notes.txt").string()}});
  ASSERT_TRUE(added) << added.error();
  const fs::path vault = alice.profile() / "vault";
  const fs::path orphan = vault / "0c2d7b55-8a8e-4f2e-bb54-3d7e1a9f0a42.vozero";
  ASSERT_TRUE(run(alice.app, "lock"));
  std::ofstream(orphan) << "sealed bytes";
  ASSERT_TRUE(run(alice.app, "unlock", {{"passphrase", "correct horse"}}));
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_EQ(std::distance(fs::directory_iterator(vault), fs::directory_iterator()), 1);
  auto listed = run(alice.app, "vault_list");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->size(), 1U);
}

// Two programs on one profile (a second window, the development bridge): while the first
// has the account open, the second is refused before it reads or writes anything, and the
// first loses nothing.
TEST_F(TwoProfiles, ASecondProgramOnTheProfileIsRefusedAndTheFirstLosesNothing) {
  auto created = create(alice, "alice");
  ASSERT_TRUE(created) << created.error();
  const std::string alice_id = created->at("account").at("account_id");
  ASSERT_TRUE(create(bob, "bob"));
  ASSERT_TRUE(run(bob.app, "add_contact", {{"username", "alice"}}));
  AppState second(alice.profile(), desktop_commands(test_command_options()));
  const std::string in_use = "This account is open in another Vozero window.";
  const Json unlock{{"passphrase", "correct horse"}};

  ASSERT_TRUE(run(bob.app, "send", {{"to", {alice_id}}, {"text", "one"}}));
  const std::string state_file = read_text(alice.profile() / "state.bin");
  EXPECT_EQ(run(second, "unlock", unlock).error(), in_use);
  EXPECT_EQ(run(second, "create_account", create_args("alice2")).error(), in_use);
  EXPECT_EQ(run(second, "status")->at("unlocked"), false);
  EXPECT_EQ(read_text(alice.profile() / "state.bin"), state_file);

  // The first program goes on; unlocking again inside it is no second program, and is
  // refused as one while the account is open.
  ASSERT_EQ(run(alice.app, "sync")->at("new"), 1);
  EXPECT_EQ(run(alice.app, "unlock", unlock).error(), "This account is already unlocked.");
  ASSERT_TRUE(run(bob.app, "send", {{"to", {alice_id}}, {"text", "two"}}));
  ASSERT_EQ(run(alice.app, "sync")->at("new"), 1);

  // Once the first locks, the second may open the account, with both messages in it; now
  // the first is the one refused.
  ASSERT_TRUE(run(alice.app, "lock"));
  ASSERT_TRUE(run(second, "unlock", unlock));
  auto conversations = run(second, "conversations");
  ASSERT_TRUE(conversations && conversations->size() == 1u);
  EXPECT_EQ(run(second, "messages", {{"conv", conversations->at(0).at("id")}})->size(), 2u);
  EXPECT_EQ(run(alice.app, "unlock", unlock).error(), in_use);
}

}  // namespace
}  // namespace vova::desktop::testing
