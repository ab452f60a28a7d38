/*
 * Drives AppState through dispatch_command with a fake CommandSet whose "unlock" opener accepts
 * only the passphrase "right" and whose "whoami" returns the open account's status view. Replies
 * hands out one reply callback per label and records the order in which the dispatcher calls them.
 * Latches pause openers and account bodies mid-run so the tests can check how lock-taking commands
 * queue behind each other, how an opener works beside the lock, and how stop_work treats running
 * and queued commands.
 */
#include "vova/desktop/dispatcher.h"

#include "vova/desktop/status_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <mutex>
#include <vector>

#include "keystore/test_support.h"

namespace vova::desktop::dispatcher_test {
namespace {

using namespace std::chrono_literals;

// An account with a name and nothing else; the lock test gives it a view copy to delete.
std::unique_ptr<client::Client> named_client(const std::filesystem::path& dir, std::string name) {
  client::State state;
  state.username = std::move(name);
  client::UnlockedKeystore keystore;
  keystore.path = dir / "keystore.json";
  return std::make_unique<client::Client>(dir, std::move(keystore), std::move(state),
                                          *client::ApiClient::create("https://server.test"));
}

// Reads the top-level name of a bare status view, as "whoami" returns it; account_name reads it
// nested under "account", as the unlock and status replies carry it.
std::string username(const CommandResult& view) { return view->at("username").get<std::string>(); }
std::string account_name(const CommandResult& reply) { return reply->at("account").at("username"); }

// Collects replies in the order they arrive.
class Replies {
 public:
  // The future is stored before the callback exists, so get() can wait on a label even before the
  // dispatcher replies. A repeated label keeps only its first future in the map, but every
  // callback still logs its label in order_.
  ReplyFn expect(std::string label) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    futures_.emplace(label, promise->get_future().share());
    // The callback captures this, so the Replies object has to outlive every command dispatched
    // with it.
    return [this, label, promise](CommandResult r) {
      {
        std::lock_guard lock(mutex_);
        // The label is logged before the promise is fulfilled, so once get() returns for a label,
        // order() already contains it.
        order_.push_back(label);
      }
      promise->set_value(std::move(r));
    };
  }
  CommandResult get(const std::string& label) {
    auto& f = futures_.at(label);
    // Reports the label if no reply comes within 10 seconds; the get() below still blocks after
    // that.
    EXPECT_EQ(f.wait_for(10s), std::future_status::ready) << label;
    return f.get();
  }
  std::vector<std::string> order() {
    std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> order_;
  std::map<std::string, std::shared_future<CommandResult>> futures_;
};

// Dispatches one command and blocks until its single reply arrives.
CommandResult run(AppState& state, std::string cmd, Json args = Json::object()) {
  Replies replies;
  dispatch_command(state, std::move(cmd), std::move(args), replies.expect("r"));
  return replies.get("r");
}

CommandSet fake_commands() {
  CommandSet set;
  set.openers["unlock"] = [](const ProfileHold& profile, const Json& args)
      -> std::expected<OpenedAccount, std::string> {
    // Arguments that are not an object, such as an array, yield a null passphrase and the "missing
    // field" error.
    Json pass = args.is_object() ? args.value("passphrase", Json()) : Json();
    if (!pass.is_string()) return std::unexpected("missing field passphrase");
    if (pass != "right") return std::unexpected("That passphrase didn't unlock this device.");
    // Without a "name" argument the account is called "alice".
    auto client = named_client(profile->profile_dir(), args.value("name", "alice"));
    Json view = status_view(*client);
    // The reply nests the status view under "account", where account_name looks for it.
    return OpenedAccount{std::move(client), Json{{"account", view}}};
  };
  set.account_commands["whoami"] = [](client::Client& c, const Json&) -> CommandResult {
    return status_view(c);
  };
  return set;
}

// The tests' profile folders lie in one scratch folder of the program's, removed when it
// ends together with what a profile puts beside its folder (its lock file).
std::filesystem::path fresh_dir(const std::string& name) {
  // Created on the first call and shared by every test in the program.
  static const client::testing::ScratchDir scratch;
  auto dir = scratch.path() / name;
  // Clears whatever an earlier run left, so each test starts with its folder absent.
  std::filesystem::remove_all(dir);
  return dir;
}

TEST(Dispatcher, StatusReportsProfileAndAccountWithoutCreatingTheFolder) {
  auto dir = fresh_dir("status");
  AppState state(dir / "profile", fake_commands());
  EXPECT_EQ(*run(state, "status"),
            (Json{{"account", nullptr}, {"profile_exists", false}, {"unlocked", false}}));
  // Asking for status must not create the profile folder.
  EXPECT_FALSE(std::filesystem::exists(dir));

  // The test makes the profile folder and a keystore file itself before unlocking.
  std::filesystem::create_directories(dir / "profile");
  std::ofstream(dir / "profile" / "keystore.json") << "{}";
  ASSERT_TRUE(run(state, "unlock", {{"passphrase", "right"}}));
  CommandResult status = run(state, "status");
  EXPECT_EQ(account_name(status), "alice");
  EXPECT_EQ(status->at("profile_exists"), true);
  EXPECT_EQ(status->at("unlocked"), true);
  std::filesystem::remove_all(dir);
}

TEST(Dispatcher, LockedAndUnknownNames) {
  AppState state(fresh_dir("names"), fake_commands());
  // While locked, any name other than the ones that work without an account answers "Locked", even
  // empty, unknown or differently cased names. The lock check therefore comes before the name
  // lookup.
  for (const char* name : {"whoami", "sync", "no_such_thing", "", "Status"}) {
    EXPECT_EQ(run(state, name).error(), "Locked") << name;
  }
  ASSERT_TRUE(run(state, "unlock", {{"passphrase", "right"}}));
  EXPECT_EQ(username(run(state, "whoami")), "alice");
  // Once an account is open, an unknown name is reported with the name appended.
  EXPECT_EQ(run(state, "no_such_thing").error(), "unknown command no_such_thing");
  EXPECT_EQ(run(state, "").error(), "unknown command ");
  EXPECT_EQ(run(state, "Status").error(), "unknown command Status");
}

TEST(Dispatcher, LockClearsViewsThenDropsTheAccount) {
  auto dir = fresh_dir("lock");
  AppState state(dir, fake_commands());
  // Locking with nothing open still succeeds with an empty object.
  EXPECT_EQ(*run(state, "lock"), Json::object());
  ASSERT_TRUE(run(state, "unlock", {{"passphrase", "right"}}));
  // Builds a nested view folder with a file, which the lock below must remove as a whole.
  std::filesystem::create_directories(dir / "tmp" / "view" / "nested");
  std::ofstream(dir / "tmp" / "view" / "report.pdf") << "plain";
  EXPECT_EQ(*run(state, "lock"), Json::object());
  EXPECT_FALSE(std::filesystem::exists(dir / "tmp" / "view"));
  EXPECT_EQ(run(state, "whoami").error(), "Locked");
  // A second lock after the account was dropped also succeeds.
  EXPECT_EQ(*run(state, "lock"), Json::object());
}

TEST(Dispatcher, OpeningWhileUnlockedKeepsTheOpenAccount) {
  AppState state(fresh_dir("reopen"), fake_commands());
  ASSERT_TRUE(run(state, "unlock", {{"passphrase", "right"}, {"name", "alice"}}));
  // A failed opener leaves the open account in place.
  EXPECT_EQ(run(state, "unlock", {{"passphrase", "wrong"}}).error(),
            "That passphrase didn't unlock this device.");
  EXPECT_EQ(run(state, "unlock", Json::array()).error(), "missing field passphrase");
  EXPECT_EQ(username(run(state, "whoami")), "alice");
  // Even with the right passphrase, a second unlock is refused while an account is open, and the
  // first account stays.
  EXPECT_EQ(run(state, "unlock", {{"passphrase", "right"}, {"name", "bob"}}).error(),
            "This account is already unlocked.");
  EXPECT_EQ(username(run(state, "whoami")), "alice");
  ASSERT_TRUE(run(state, "lock"));
  ASSERT_TRUE(run(state, "unlock", {{"passphrase", "right"}, {"name", "bob"}}));
  EXPECT_EQ(username(run(state, "whoami")), "bob");
}

// An unlock reads the account beside the lock: a command that changes the open account
// while it reads must not be undone by the copy it read before.
TEST(Dispatcher, AnUnlockThatReadBeforeAChangeNeverReplacesTheOpenAccount) {
  // read tells the test that the stale opener has finished reading; changed holds that opener
  // until the rename has run.
  std::latch read(1);
  std::latch changed(1);
  CommandSet set = fake_commands();
  auto plain_unlock = set.openers["unlock"];
  set.openers["unlock"] = [&, plain_unlock](const ProfileHold& p, const Json& a) {
    auto opened = plain_unlock(p, a);
    if (a.value("name", "") == "stale") {
      read.count_down();
      changed.wait();
    }
    return opened;
  };
  set.account_commands["rename"] = [](client::Client& c, const Json& args) -> CommandResult {
    c.state().username = args.at("to").get<std::string>();
    return Json::object();
  };
  AppState state(fresh_dir("stale"), set);
  ASSERT_TRUE(run(state, "unlock", {{"passphrase", "right"}, {"name", "alice"}}));

  Replies replies;
  dispatch_command(state, "unlock", {{"passphrase", "right"}, {"name", "stale"}},
                   replies.expect("unlock"));
  read.wait();
  // The rename completes while the opener is blocked, which shows that an opener does its work
  // without holding the account lock.
  ASSERT_TRUE(run(state, "rename", {{"to", "alice after the sync"}}));
  changed.count_down();
  // The opener's account was read before the rename, so installing it would undo the change; it is
  // refused instead.
  EXPECT_EQ(replies.get("unlock").error(), "This account is already unlocked.");
  EXPECT_EQ(username(run(state, "whoami")), "alice after the sync");
}

// A long command holds the lock: the commands queued behind it (status included) finish in
// the order they asked, while an unlock does its work beside it and waits only for its swap.
TEST(Dispatcher, LockTakersKeepArrivalOrderAndOpeningIsNotStarved) {
  std::latch release(1);
  // Reaches zero only when the second opener runs while "long" still holds the lock.
  std::latch opener_ran(2);  // the first unlock, then the one that must not be starved
  CommandSet set = fake_commands();
  set.account_commands["long"] = [&release](client::Client&, const Json&) -> CommandResult {
    release.wait();
    return Json("long");
  };
  auto plain_unlock = set.openers["unlock"];
  set.openers["unlock"] = [&, plain_unlock](const ProfileHold& p, const Json& a) {
    opener_ran.count_down();
    return plain_unlock(p, a);
  };
  AppState state(fresh_dir("order"), set);
  ASSERT_TRUE(run(state, "unlock", {{"passphrase", "right"}}));

  Replies replies;
  dispatch_command(state, "long", Json::object(), replies.expect("long"));
  // With i even "whoami" is sent and with i odd "status", so poll0 is a "whoami" and replies with
  // the bare view.
  for (int i = 0; i < 30; ++i) {
    dispatch_command(state, i % 2 ? "status" : "whoami", Json::object(),
                     replies.expect("poll" + std::to_string(i)));
  }
  dispatch_command(state, "unlock", {{"passphrase", "right"}, {"name", "bob"}},
                   replies.expect("unlock"));

  opener_ran.wait();
  // No reply has come yet, not even the unlock's, so its swap is queued behind the long command.
  EXPECT_TRUE(replies.order().empty());  // the swap waits behind the long command
  release.count_down();

  EXPECT_EQ(*replies.get("long"), Json("long"));
  EXPECT_EQ(username(replies.get("poll0")), "alice");
  EXPECT_EQ(replies.get("unlock").error(), "This account is already unlocked.");
  std::vector<std::string> expected = {"long"};
  for (int i = 0; i < 30; ++i) expected.push_back("poll" + std::to_string(i));
  expected.push_back("unlock");
  // The unlock's reply comes after all thirty polls that were dispatched before it.
  EXPECT_EQ(replies.order(), expected);
  EXPECT_EQ(username(run(state, "whoami")), "alice");
}

TEST(Dispatcher, ABodyThatThrowsStillReplies) {
  CommandSet set = fake_commands();
  set.account_commands["broken"] = [](client::Client&, const Json& args) -> CommandResult {
    // at() throws for the missing key, so the body never returns normally.
    return Json(args.at("absent").get<std::string>());
  };
  AppState state(fresh_dir("throw"), set);
  ASSERT_TRUE(run(state, "unlock", {{"passphrase", "right"}}));
  // The exception becomes an error prefixed "internal error: ", and the dispatcher keeps serving
  // commands afterwards.
  EXPECT_TRUE(run(state, "broken").error().starts_with("internal error: "));
  EXPECT_TRUE(run(state, "whoami"));
}

// Closing the program: the queued commands are dropped unrun, the running one is waited
// for only until the deadline, and once it returns the queues end.
TEST(Dispatcher, StopWorkDropsQueuedCommandsAndWaitsOnlyForTheRunningOne) {
  std::latch started(1);
  std::latch release(1);
  // Counts the "count" bodies that actually run; all six of them must be dropped.
  std::atomic<int> ran = 0;
  CommandSet set = fake_commands();
  set.account_commands["long"] = [&](client::Client&, const Json&) -> CommandResult {
    started.count_down();
    release.wait();
    return Json("long");
  };
  set.account_commands["count"] = [&ran](client::Client&, const Json&) -> CommandResult {
    return Json(++ran);
  };
  AppState state(fresh_dir("stop"), set);
  ASSERT_TRUE(run(state, "unlock", {{"passphrase", "right"}}));

  Replies replies;
  dispatch_command(state, "long", Json::object(), replies.expect("long"));
  for (int i = 0; i < 5; ++i) dispatch_command(state, "count", Json::object(), replies.expect("queued"));
  started.wait();
  // "long" is still blocked when the 200 ms deadline passes, so stop_work reports that it did not
  // finish.
  EXPECT_FALSE(state.stop_work(std::chrono::steady_clock::now() + 200ms));
  // A command dispatched after stop_work is neither run nor answered.
  dispatch_command(state, "count", Json::object(), replies.expect("after"));
  release.count_down();
  // Once "long" returns, stop_work reports that the work has ended within the deadline.
  EXPECT_TRUE(state.stop_work(std::chrono::steady_clock::now() + 10s));
  // Only the running command replied; the queued and late commands were dropped without any reply.
  EXPECT_EQ(replies.order(), std::vector<std::string>{"long"});
  EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace vova::desktop::dispatcher_test
