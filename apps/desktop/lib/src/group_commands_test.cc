/*
 * Tests the group and channel commands across four separate profiles that share one test server.
 * Alice runs create_group, update_group, group_info and send, and the other three sync and then
 * read what arrived. The fixture helpers reach into a device's client under its account lock
 * through with_client. They read back stored messages, the notices and texts among them, or a
 * group's metadata. Each test follows the same order: Alice acts, each member syncs, then the
 * member's state is checked, so a sync must come before any check of what that member received.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "two_profiles_test_support.h"
#include "vova/client/messaging/channel_keys.h"
#include "vova/client/messaging/group_control.h"

namespace vova::desktop::testing {
namespace {

using client::GroupMeta;
using client::StoredMessage;

// Four people on profiles of their own: Alice makes groups and channels, Bob, Carol and
// Dave are their members at one time or another.
class GroupProfiles : public TwoProfiles {
 protected:
  void SetUp() override {
    // Creates each account and keeps its id. The tuple holds pointers so the loop can fill the
    // fixture's members in place.
    for (auto [device, name, id] : {std::tuple{&alice, "alice", &alice_id},
                                    {&bob, "bob", &bob_id},
                                    {&carol, "carol", &carol_id},
                                    {&dave, "dave", &dave_id}}) {
      auto created = create(*device, name);
      ASSERT_TRUE(created) << created.error();
      *id = created->at("account").at("account_id");
    }
    // Only Alice adds contacts, so to Bob, Carol and Dave she is a stranger. That is why they
    // later see her as "alice (via Crew)" and not under a name of their own.
    for (const char* name : {"bob", "carol", "dave"}) {
      ASSERT_TRUE(run(alice.app, "add_contact", {{"username", name}}));
    }
  }

  // Runs `look` on the device's unlocked client, under the account lock as commands do.
  static void with_client(Device& device, const std::function<void(client::Client&)>& look) {
    // The promise blocks until the callback has run, so anything `look` writes through its
    // captures is ready before with_client returns, however with_account schedules the call.
    std::promise<void> done;
    device.app.with_account([&](std::unique_ptr<client::Client>& slot) {
      look(*slot);
      done.set_value();
    });
    done.get_future().wait();
  }

  static std::vector<StoredMessage> messages(Device& device, const std::string& conv) {
    std::vector<StoredMessage> found;
    with_client(device, [&](client::Client& c) {
      // A conversation the device does not hold yet yields an empty list, not an error.
      auto held = c.state().conversations.find(conv);
      if (held != c.state().conversations.end()) found = held->second.messages;
    });
    return found;
  }

  static std::vector<std::string> notices(Device& device, const std::string& conv) {
    std::vector<std::string> texts;
    for (const StoredMessage& m : messages(device, conv)) {
      // Only messages carrying a notice, such as the creation line, count; plain posts are
      // skipped.
      if (m.notice) texts.push_back(*m.notice);
    }
    return texts;
  }

  static std::vector<std::string> texts(Device& device, const std::string& conv) {
    std::vector<std::string> found;
    for (const StoredMessage& m : messages(device, conv)) {
      if (m.body.text) found.emplace_back(*m.body.text);
    }
    return found;
  }

  static GroupMeta group_of(Device& device, const std::string& id) {
    GroupMeta group;
    // at() throws for an id the device does not hold, so call this only after that device has
    // learnt the group.
    with_client(device, [&](client::Client& c) { group = c.state().groups.at(id); });
    return group;
  }

  static void sync(Device& device) {
    // An ASSERT inside a void helper returns from the helper only, so a failed sync is reported
    // but the calling test goes on.
    auto synced = run(device.app, "sync");
    ASSERT_TRUE(synced) << synced.error();
  }

  Device carol;
  Device dave;
  std::string alice_id, bob_id, carol_id, dave_id;
};

TEST_F(GroupProfiles, GroupMembersChangeAndEverySideIsTold) {
  // The padded name is trimmed, so every notice below reads "Crew".
  auto made =
      run(alice.app, "create_group",
          {{"name", "  Crew "}, {"members", Json::array({bob_id, carol_id})}, {"level", "base"}});
  ASSERT_TRUE(made) << made.error();
  const std::string conv = made->at("conv");
  EXPECT_EQ(notices(alice, conv), std::vector<std::string>{"You created the group \"Crew\""});
  // Alice is no contact of theirs: they learn her under the name her group gives, marked.
  for (Device* member : {&bob, &carol}) {
    sync(*member);
    EXPECT_EQ(notices(*member, conv),
              std::vector<std::string>{"alice (via Crew) added you to \"Crew\""});
  }

  // Seen from Bob: he is a plain member, and each row carries the name he knows that member by.
  auto info = run(bob.app, "group_info", {{"id", conv}});
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->at("is_owner"), false);
  EXPECT_EQ(info->at("kind"), "group");
  // Alice wrote first, so Bob knows her under the name her group gives; Carol he never met.
  const Json rows = info->at("members");
  auto row_of = [&](const std::string& id) {
    for (const Json& row : rows) {
      if (row.at("account_id") == id) return row;
    }
    return Json();
  };
  EXPECT_EQ(
      row_of(bob_id),
      (Json{{"account_id", bob_id}, {"name", "You"}, {"owner", false}, {"state", "verified"}}));
  EXPECT_EQ(row_of(alice_id).at("name"), "alice (via Crew)");
  EXPECT_EQ(row_of(alice_id).at("owner"), true);
  // Bob has no contact for Carol, so he shows her under the name Alice gave her.
  EXPECT_EQ(row_of(carol_id).at("name"), "carol (named by owner)");
  EXPECT_EQ(run(bob.app, "group_info", {{"id", "nope"}}), command_error("No such group"));

  ASSERT_TRUE(run(alice.app, "send", {{"conv", conv}, {"text", "hello crew"}}));
  for (Device* member : {&bob, &carol}) {
    sync(*member);
    EXPECT_EQ(texts(*member, conv), std::vector<std::string>{"hello crew"});
  }

  const GroupMeta first = group_of(alice, conv);
  // Member changes are for owners only, and an owner may not drop themself. Neither refusal raises
  // the version, since the next update yields 2.
  EXPECT_EQ(run(bob.app, "update_group", {{"id", conv}, {"add", Json::array({dave_id})}}),
            command_error("invalid input: only owners can change members"));
  EXPECT_EQ(run(alice.app, "update_group", {{"id", conv}, {"remove", Json::array({alice_id})}}),
            command_error("invalid input: an owner cannot remove themself"));
  // Creation made version 1. One call that both adds Dave and removes Carol raises it to 2 and
  // writes a single combined notice.
  auto updated =
      run(alice.app, "update_group",
          {{"id", conv}, {"add", Json::array({dave_id})}, {"remove", Json::array({carol_id})}});
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(*updated, (Json{{"version", 2}}));
  EXPECT_EQ(notices(alice, conv).back(), "You added dave and removed carol");
  // Each side words the removal as it knows Carol: Bob through Alice's naming, Carol as "you".
  for (auto [member, removed] : {std::pair{&bob, "carol (named by owner)"}, std::pair{&carol, "you"}}) {
    sync(*member);
    EXPECT_EQ(notices(*member, conv).back(),
              std::string("alice (via Crew) added dave (named by owner) and removed ") + removed);
    EXPECT_EQ(group_of(*member, conv).version, 2u);
  }
  // Dave joins at version 2 and sees only his own addition, not the creation notice.
  sync(dave);
  EXPECT_EQ(notices(dave, conv), std::vector<std::string>{"alice (via Crew) added you to \"Crew\""});

  // Carol left: she refuses to post, and Alice's next post no longer reaches her.
  EXPECT_EQ(run(carol.app, "send", {{"conv", conv}, {"text", "still here?"}}),
            command_error("invalid input: you are no longer a member of this group"));
  ASSERT_TRUE(run(alice.app, "send", {{"conv", conv}, {"text", "welcome dave"}}));
  sync(carol);
  EXPECT_EQ(texts(carol, conv), std::vector<std::string>{"hello crew"});
  sync(dave);
  EXPECT_EQ(texts(dave, conv), std::vector<std::string>{"welcome dave"});

  sync(bob);
  EXPECT_EQ(texts(bob, conv), (std::vector<std::string>{"hello crew", "welcome dave"}));

  // A record older than the one held, sent again by the owner, changes nothing.
  const size_t held_messages = messages(bob, conv).size();
  // Sends the version 1 record captured before the update straight to Bob, past the commands.
  with_client(alice, [&](client::Client& c) {
    const std::string to[] = {bob_id};
    ASSERT_TRUE(client::send_group_control(c, client::Control{client::Control::GroupUpdate{"old"}},
                                           first, to, kSuiteBase));
  });
  // Bob keeps version 2 and stores no new message, so the stale record is dropped without a trace.
  sync(bob);
  EXPECT_EQ(group_of(bob, conv).version, 2u);
  EXPECT_EQ(messages(bob, conv).size(), held_messages);
}

// A record kept by an earlier build named every account that ever was a member; once
// that reached the limit, every change of the group was refused as malformed.
TEST_F(GroupProfiles, GroupThatNamedTooManyFormerMembersStillChanges) {
  auto made =
      run(alice.app, "create_group", {{"name", "Club"}, {"members", Json::array({bob_id})}});
  ASSERT_TRUE(made) << made.error();
  const std::string conv = made->at("conv");
  with_client(alice, [&](client::Client& c) {
    GroupMeta& group = c.state().groups.at(conv);
    // Fills the owner's names with 1200 made-up former members. Each i is printed into the id's
    // last twelve hex digits, so every id is distinct.
    for (int i = 0; i < 1200; ++i) {
      char id[37];
      std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012x", i);
      group.names[id] = "former";
    }
  });
  // The update succeeds despite the large map, and afterwards names holds just the three current
  // members: Alice, Bob and the added Carol.
  auto updated = run(alice.app, "update_group", {{"id", conv}, {"add", Json::array({carol_id})}});
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(*updated, (Json{{"version", 2}}));
  EXPECT_EQ(group_of(alice, conv).names.size(), 3u);
}

TEST_F(GroupProfiles, ChannelKeysFollowMembership) {
  auto made =
      run(alice.app, "create_group",
          {{"name", "News"}, {"kind", "channel"}, {"members", Json::array({bob_id, carol_id})}});
  ASSERT_TRUE(made) << made.error();
  const std::string conv = made->at("conv");
  // A channel starts at key epoch 1.
  EXPECT_EQ(group_of(alice, conv).epoch, 1u);
  for (Device* member : {&bob, &carol}) {
    sync(*member);
    EXPECT_EQ(notices(*member, conv),
              std::vector<std::string>{"alice (via News) added you to \"News\""});
  }
  ASSERT_TRUE(run(alice.app, "send", {{"conv", conv}, {"text", "issue 1"}}));
  for (Device* member : {&bob, &carol}) {
    sync(*member);
    EXPECT_EQ(texts(*member, conv), std::vector<std::string>{"issue 1"});
  }
  // Channel members only read, so Bob's post is refused.
  EXPECT_EQ(run(bob.app, "send", {{"conv", conv}, {"text", "me too"}}),
            command_error("invalid input: only channel owners can post"));

  auto updated =
      run(alice.app, "update_group",
          {{"id", conv}, {"add", Json::array({dave_id})}, {"remove", Json::array({carol_id})}});
  ASSERT_TRUE(updated) << updated.error();
  // Removing Carol moves the channel to epoch 2.
  EXPECT_EQ(group_of(alice, conv).epoch, 2u);
  for (Device* device : {&bob, &carol, &dave}) sync(*device);
  EXPECT_EQ(notices(carol, conv).back(),
            "alice (via News) added dave (named by owner) and removed you");
  EXPECT_EQ(notices(dave, conv), std::vector<std::string>{"alice (via News) added you to \"News\""});
  auto has_key = [](Device& device, const std::string& id, uint64_t epoch) {
    bool held = false;
    with_client(device,
                [&](client::Client& c) { held = client::channel_key(c, id, epoch).has_value(); });
    return held;
  };
  EXPECT_TRUE(has_key(bob, conv, 2));
  EXPECT_TRUE(has_key(dave, conv, 2));
  // Carol keeps the epoch 1 key, which still opens "issue 1", but never gets the epoch 2 key.
  EXPECT_TRUE(has_key(carol, conv, 1));
  EXPECT_FALSE(has_key(carol, conv, 2));

  ASSERT_TRUE(run(alice.app, "send", {{"conv", conv}, {"text", "issue 2"}}));
  for (Device* device : {&bob, &carol, &dave}) sync(*device);
  // The post under epoch 2 reaches Bob and Dave. Dave sees nothing from before he joined, and
  // Carol nothing after she left.
  EXPECT_EQ(texts(bob, conv), (std::vector<std::string>{"issue 1", "issue 2"}));
  EXPECT_EQ(texts(dave, conv), std::vector<std::string>{"issue 2"});
  EXPECT_EQ(texts(carol, conv), std::vector<std::string>{"issue 1"});
}

// A channel's record and key that could not reach a member when the owner made or changed
// the channel reach it later (by the owner's next sync, or before the owner's next post),
// and the member reads that post.
TEST_F(GroupProfiles, ChannelControlsThatFailedToSendReachTheMemberLater) {
  struct Case {
    const char* name;
    bool added_later;     // the member joins by update_group, else by create_group
    bool resent_by_sync;  // else by the next post
    test_server::Fault fault;
  };
  // In "Made", Bob's bundle request fails while the channel is created, so create_group reports
  // failure and the next post must carry the record. In "Changed", creation works, Dave's request
  // fails during update_group, and Alice's next sync resends.
  const Case cases[] = {
      {"Made", false, false, test_server::Fault::kUnavailable},
      {"Changed", true, true, test_server::Fault::kDropConnection},
  };
  for (const Case& c : cases) {
    Device& member = c.added_later ? dave : bob;
    const std::string& member_id = c.added_later ? dave_id : bob_id;
    const auto fail_member_bundle = [&] {
      server.fail_request("GET", "/api/v1/accounts/" + member_id + "/bundle", 1, c.fault);
    };
    // The fault is armed just before the one command whose delivery it should break.
    if (!c.added_later) fail_member_bundle();
    auto made = run(alice.app, "create_group",
                    {{"name", c.name}, {"kind", "channel"}, {"members", Json::array({bob_id})}});
    // Creation reports success only in the case where the failure is saved for the later update.
    EXPECT_EQ(made.has_value(), c.added_later) << c.name;
    std::string conv;
    with_client(alice, [&](client::Client& a) {
      // A failed create_group returns no conv, so the channel is found by its name, which differs
      // per case.
      for (const auto& [id, group] : a.state().groups) {
        if (group.name == c.name) conv = id;
      }
    });
    ASSERT_FALSE(conv.empty()) << c.name;
    if (c.added_later) {
      fail_member_bundle();
      EXPECT_FALSE(run(alice.app, "update_group", {{"id", conv}, {"add", Json::array({dave_id})}}))
          << c.name;
    }
    if (c.resent_by_sync) {
      sync(alice);
      with_client(alice, [&](client::Client& a) {
        // The sync must have drained every pending control before Alice posts.
        EXPECT_TRUE(a.state().unsent_group_controls.empty()) << c.name;
      });
    }
    // In "Made", this post is what delivers the pending record and key, ahead of the message
    // itself.
    ASSERT_TRUE(run(alice.app, "send", {{"conv", conv}, {"text", "issue of " + std::string(c.name)}}));
    sync(member);
    EXPECT_EQ(texts(member, conv), std::vector<std::string>{"issue of " + std::string(c.name)})
        << c.name;
    // The member ends with exactly one addition notice and the post, as if delivery had worked the
    // first time.
    EXPECT_EQ(notices(member, conv),
              std::vector<std::string>{"alice (via " + std::string(c.name) + ") added you to \"" +
                                       c.name + "\""})
        << c.name;
    with_client(alice, [&](client::Client& a) {
      // Nothing stays queued, so the next case starts clean.
      EXPECT_TRUE(a.state().unsent_group_controls.empty()) << c.name;
    });
  }
}

TEST_F(GroupProfiles, CreateAndUpdateRefusals) {
  struct Case {
    const char* cmd;
    std::function<Json()> args;
    std::string error;
  };
  // Each row pairs a command's arguments with the exact error text it must return.
  const Case cases[] = {
      {"create_group",
       [] {
         return Json{{"members", Json::array()}};
       },
       "missing field name"},
      {"create_group",
       [] {
         return Json{{"name", "x"}, {"level", "extreme"}};
       },
       "unknown level"},
      {"create_group",
       [&] {
         // Alice is not her own contact, so naming herself as a member fails the contact lookup.
         return Json{{"name", "x"}, {"members", Json::array({alice_id})}};
       },
       "not found: contact " + alice_id},
      {"create_group",
       [] {
         // A name of only whitespace trims to empty and is refused as malformed state.
         return Json{{"name", " \t"}};
       },
       "invalid input: malformed group state"},
      {"update_group",
       [] {
         return Json{{"id", "nope"}};
       },
       "not found: group"},
      {"group_info", [] { return Json::object(); }, "missing field id"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(alice.app, c.cmd, c.args()), command_error(c.error)) << c.cmd << " " << c.args();
  }
  // None of the refusals left a group behind.
  with_client(alice, [](client::Client& c) { EXPECT_TRUE(c.state().groups.empty()); });

  // "Channel" is not the channel kind, and a group of one is a group.
  auto alone = run(alice.app, "create_group", {{"name", "Me"}, {"kind", "Channel"}});
  ASSERT_TRUE(alone) << alone.error();
  auto info = run(alice.app, "group_info", {{"id", alone->at("conv")}});
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->at("kind"), "group");
  EXPECT_EQ(info->at("members").size(), 1u);
  EXPECT_EQ(info->at("is_owner"), true);
  // The unknown id "x" refuses the whole update. The version stays 1, as the next update's 2
  // shows.
  EXPECT_EQ(run(alice.app, "update_group",
                {{"id", alone->at("conv")}, {"add", Json::array({carol_id, "x"})}}),
            command_error("not found: contact x"));
  // Neither added nor removed: the version still rises, and the notice is bare.
  auto unchanged = run(alice.app, "update_group", {{"id", alone->at("conv")}});
  ASSERT_TRUE(unchanged) << unchanged.error();
  EXPECT_EQ(*unchanged, (Json{{"version", 2}}));
  EXPECT_EQ(notices(alice, alone->at("conv")).back(), "You ");
}

}  // namespace
}  // namespace vova::desktop::testing
