/*
 * Runs the contact commands end to end on two app profiles, Alice's and Bob's, that share one test
 * service, calling each by name through run(app, name, args). A profile answers "Locked" to every
 * contact command until its account is created, and again after lock. In between, the two users
 * add each other, compare safety numbers, verify and rename a contact, and accept a new identity
 * key for Bob. Results are read back through the contacts row with only_row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "two_profiles_test_support.h"
#include "vova/client/identity/log_entry.h"
#include "vova/client/api/unix_time.h"

namespace vova::desktop::testing {
namespace {

// The commands checked for the "Locked" answer, both before the accounts exist and after locking.
constexpr const char* kContactCommandNames[] = {"contacts",       "add_contact",   "refresh_contact",
                                                "accept_identity", "safety_number", "verify_contact",
                                                "rename_contact"};

// The braced, upper-cased form the directory is made to send, so add_contact must turn it back
// into the canonical id.
std::string braced_upper_case(std::string id) {
  std::ranges::transform(id, id.begin(), [](unsigned char c) { return std::toupper(c); });
  return "{" + id + "}";
}

// Expects exactly one contact row and records a non-fatal failure showing the rows or the error
// otherwise. Returns the first row, or null Json when there is none.
Json only_row(AppState& app) {
  CommandResult rows = run(app, "contacts");
  EXPECT_TRUE(rows && rows->size() == 1) << (rows ? rows->dump() : rows.error());
  return rows && !rows->empty() ? rows->at(0) : Json();
}

// Alice and Bob, each on a profile of their own, find each other in the directory,
// compare safety numbers, verify, rename, refresh, and live through a key change of Bob.
TEST_F(TwoProfiles, ContactsMeetVerifyAndAcceptAChangedIdentity) {
  // Before create, each command is refused as "Locked" whatever arguments it gets.
  for (const char* name : kContactCommandNames) {
    EXPECT_EQ(run(alice.app, name, {{"account_id", "x"}, {"username", "x"}, {"code", "1"}}),
              command_error("Locked"))
        << name;
  }
  auto alice_created = create(alice, "alice");
  auto bob_created = create(bob, "bob");
  ASSERT_TRUE(alice_created && bob_created);
  const std::string alice_id = alice_created->at("account").at("account_id");
  const std::string bob_id = bob_created->at("account").at("account_id");

  // A directory that answers in braces and capitals still gives the canonical contact.
  service.answer_directory_with("bob", braced_upper_case(bob_id));
  auto added = run(alice.app, "add_contact", {{"username", "  Bob "}});
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->at("account_id"), bob_id);
  EXPECT_EQ(added->at("username"), "bob");
  EXPECT_EQ(added->at("state"), "unverified");
  ASSERT_TRUE(run(bob.app, "add_contact", {{"username", "alice"}}));

  // any_of over all recorded requests, since the earlier adds' requests come before this one.
  EXPECT_EQ(run(alice.app, "add_contact", {{"username", "../x"}}), command_error("not found: ../x"));
  const auto requests = server.requests();
  EXPECT_TRUE(std::ranges::any_of(requests, [](const auto& r) {
    return r.target == "/api/v1/directory/..%2Fx";
  }));
  EXPECT_EQ(run(alice.app, "add_contact", {{"username", "Alice"}}),
            command_error("invalid input: cannot add yourself"));

  // Both sides see the same number; typing it verifies, a wrong code does not.
  auto alice_number = run(alice.app, "safety_number", {{"account_id", bob_id}});
  auto bob_number = run(bob.app, "safety_number", {{"account_id", alice_id}});
  ASSERT_TRUE(alice_number && bob_number);
  EXPECT_EQ(*alice_number, *bob_number);
  EXPECT_EQ(run(alice.app, "verify_contact",
                {{"account_id", bob_id}, {"code", bob_number->at("safety_number")}}),
            (Json{{"verified", true}}));
  EXPECT_EQ(run(alice.app, "verify_contact", {{"account_id", bob_id}, {"code", "12345 67890"}}),
            (Json{{"verified", false}}));
  auto events = run(alice.app, "security_events");
  ASSERT_TRUE(events && !events->empty());
  EXPECT_EQ(events->at(0).at("kind"), "verification_mismatch");
  // The later wrong code logged a mismatch but did not undo the verification.
  EXPECT_EQ(only_row(alice.app).at("state"), "verified");

  EXPECT_EQ(run(alice.app, "rename_contact", {{"account_id", bob_id}, {"name", " Bobby "}}),
            Json::object());
  EXPECT_EQ(only_row(alice.app).at("display_name"), "Bobby");
  EXPECT_EQ(run(alice.app, "refresh_contact", {{"account_id", bob_id}}),
            (Json{{"state", "verified"}}));

  // Bob's account turns up under another identity key.
  auto other_key = HybridSigningKey::generate(1);
  ASSERT_TRUE(other_key);
  auto other_log = client::new_identity_log(*other_key, bob_id, client::unix_now());
  ASSERT_TRUE(other_log);
  ASSERT_TRUE(service.replace_identity_log(bob_id, *client::encode_log_entries(*other_log)));
  EXPECT_EQ(run(alice.app, "refresh_contact", {{"account_id", bob_id}}),
            (Json{{"state", "credential_changed"}}));
  EXPECT_EQ(run(alice.app, "accept_identity", {{"account_id", bob_id}}), Json::object());
  const Json row = only_row(alice.app);
  EXPECT_EQ(row.at("state"), "unverified");
  EXPECT_EQ(row.at("events").at(0).at("event"), (Json{{"type", "identity_rotated"}}));
  // After accepting, the safety number is built from the new key, so it differs from the one
  // compared earlier.
  EXPECT_NE(run(alice.app, "safety_number", {{"account_id", bob_id}}), *alice_number);

  // After lock, every command is refused again, even with Bob's valid id.
  EXPECT_EQ(run(alice.app, "lock"), Json::object());
  for (const char* name : kContactCommandNames) {
    EXPECT_EQ(run(alice.app, name, {{"account_id", bob_id}}), command_error("Locked")) << name;
  }
}

}  // namespace
}  // namespace vova::desktop::testing
