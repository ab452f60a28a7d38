/*
 * Tests the contact commands by looking each one up by name in a CommandSet that holds only the
 * contact group, then calling it on Alice's client against a test service where Bob and Carol are
 * also registered. Each test checks up to three things: the Json or command_error a command
 * returns, the client's in-memory contacts, and the request targets the server recorded.
 * saved_state reopens the account from the scratch directory, so comparing it with client.state()
 * shows whether a command saved its change to disk. gtest builds a new fixture for each test, so
 * every test starts with fresh accounts and an empty request log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "api/service_test_support.h"
#include "command_groups.h"
#include "vova/client/state/security_event.h"

namespace vova::desktop {
namespace {

using client::Contact;
using client::TrustEvent;
using client::TrustState;
using client::testing::ScratchDir;
using client::testing::ServerAccount;

// Upper-cases byte by byte; the cast to unsigned char keeps toupper's argument valid for bytes
// above 127.
std::string upper_case(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Alice's unlocked client, with Bob and Carol registered on the service.
class ContactCommandsTest : public client::testing::ServiceTest {
 protected:
  // Members are built in declaration order, not list order, so dir exists before alice and client,
  // and open_client receives the already registered alice and the scratch directory.
  ContactCommandsTest()
      : alice(register_account("alice")),
        bob(register_account("bob")),
        carol(register_account("carol")),
        client(open_client(alice, dir)) {}

  // An unknown name returns command_error("no command") instead of throwing, so a misspelt command
  // fails its expectation rather than ending the test run.
  CommandResult run(std::string_view name, const Json& args = Json::object()) {
    auto command = commands.account_commands.find(name);
    if (command == commands.account_commands.end()) return command_error("no command");
    return command->second(client, args);
  }

  // A failed add is recorded as a non-fatal failure with its error text, and null Json is returned
  // so the calling test can go on.
  Json add(std::string_view username) {
    auto added = run("add_contact", {{"username", username}});
    EXPECT_TRUE(added) << added.error();
    return added.value_or(Json());
  }

  // The targets of the requests whose path contains `part`, in order.
  std::vector<std::string> targets_with(std::string_view part) const {
    // Every request since the fixture started is scanned, so callers compare counts taken before
    // and after a command to see how many new requests it made.
    std::vector<std::string> out;
    for (const auto& request : server.requests()) {
      if (request.target.find(part) != std::string::npos) out.push_back(request.target);
    }
    return out;
  }

  // Reopening with a new protector for "pw" reads only what was written to disk, not the live
  // client's memory.
  client::State saved_state() {
    auto reopened = client::open_account(dir.path(), client::testing::fast_protector("pw"));
    EXPECT_TRUE(reopened);
    return reopened->state();
  }

  // at() throws for an account that is no contact, so this is only for contacts a test has already
  // added.
  Contact& contact(const ServerAccount& account) {
    return client.state().contacts.at(account.account_id);
  }

  ScratchDir dir;
  ServerAccount alice;
  ServerAccount bob;
  ServerAccount carol;
  client::Client client;
  // Only add_contact_commands is applied, so run() on any command outside the contact group gets
  // "no command".
  CommandSet commands = [] {
    CommandSet set;
    add_contact_commands(set);
    return set;
  }();
};

// Each spelling has a different case and different surrounding space: a tab, U+00A0 and U+3000.
// All three must reach /api/v1/directory/bob and store "bob", so the add trims Unicode space as
// well as ASCII and lower-cases the name. Clearing contacts each round makes every add create a
// new contact instead of finding a held one. The new contact is unverified, has no events and no
// nickname, and is pinned to what pin_for gives for Bob's verified log with false.
TEST_F(ContactCommandsTest, AddContactLooksUpTheTrimmedLowerCaseNameAndPinsItsLog) {
  for (const char* typed : {"bob", "  Bob\t", "\u00a0BOB\u3000"}) {
    client.state().contacts.clear();
    // Taken before the add, so added_at >= before shows the timestamp is current without needing
    // an upper bound.
    const int64_t before = static_cast<int64_t>(client::unix_now());
    Json reply = add(typed);

    ASSERT_EQ(client.state().contacts.size(), 1u) << typed;
    const Contact& added = contact(bob);
    EXPECT_EQ(reply, client::to_value(added));
    EXPECT_EQ(added.username, "bob");
    EXPECT_EQ(added.display_name, std::nullopt);
    EXPECT_EQ(added.state, TrustState::kUnverified);
    EXPECT_EQ(added.pin, client::pin_for(*client::verify_identity_log(bob.log), false));
    EXPECT_TRUE(added.events.empty());
    EXPECT_GE(added.added_at, before);
    // back() because each loop round adds one more directory request.
    EXPECT_EQ(targets_with("/directory/").back(), "/api/v1/directory/bob");
    EXPECT_EQ(saved_state(), client.state());
  }
}

// Every standard form of the id the directory may send is stored in the one form that
// incoming messages carry.
TEST_F(ContactCommandsTest, AddContactStoresTheDirectoryIdInCanonicalForm) {
  // The forms sent are the braced upper-case id, the bare upper-case id, the hex digits with
  // hyphens removed and the urn:uuid: prefix; each must be stored as bob.account_id exactly.
  const std::string id = bob.account_id;
  std::string digits = id;
  std::erase(digits, '-');
  for (const std::string& sent : {"{" + upper_case(id) + "}", upper_case(id), digits,
                                  "urn:uuid:" + id}) {
    client.state().contacts.clear();
    // Makes the service answer the lookup for "bob" with this id in place of the registered one.
    service.answer_directory_with("bob", sent);
    Json reply = add("bob");
    ASSERT_EQ(client.state().contacts.size(), 1u) << sent;
    EXPECT_EQ(client.state().contacts.begin()->first, id) << sent;
    EXPECT_EQ(reply["account_id"], id);
    EXPECT_EQ(contact(bob).state, TrustState::kUnverified);
  }
  // Held now: a second add finds it rather than making another.
  add("bob");
  // The contact count stays at 1.
  EXPECT_EQ(client.state().contacts.size(), 1u);
}

// Each case checks the exact error, whether exactly one directory request was made and its path,
// and that no contact is left. The path cases show the typed name is percent-encoded as one
// segment: "../x" becomes "..%2Fx", ".." becomes "%2E%2E", and "?", "#" and "/" are encoded, so a
// name cannot change the request path. " Alice " is refused only after the lookup of "alice". A
// malformed or empty id from the directory is refused. A name that trims to nothing never reaches
// the directory.
TEST_F(ContactCommandsTest, AddContactRefusals) {
  const struct {
    const char* typed;
    std::optional<std::string> directory_answer;  // the id the directory gives for "bob"
    std::string error;
    std::optional<std::string> target;            // none: the directory is not asked
  } cases[] = {
      {"carl", {}, "not found: carl", "/api/v1/directory/carl"},
      {"../x", {}, "not found: ../x", "/api/v1/directory/..%2Fx"},
      {"..", {}, "not found: ..", "/api/v1/directory/%2E%2E"},
      {"a?b#c/d", {}, "not found: a?b#c/d", "/api/v1/directory/a%3Fb%23c%2Fd"},
      {" Alice ", {}, "invalid input: cannot add yourself", "/api/v1/directory/alice"},
      {"bob", "not-an-id", "invalid input: account id", "/api/v1/directory/bob"},
      {"bob", "", "invalid input: account id", "/api/v1/directory/bob"},
      {" \t\u3000", {}, "invalid input: empty username", {}},
      {"", {}, "invalid input: empty username", {}},
  };
  for (const auto& c : cases) {
    if (c.directory_answer) service.answer_directory_with("bob", *c.directory_answer);
    // Requests pile up across cases, so the count before this case is the baseline for the one
    // added by it.
    const size_t asked = targets_with("/directory/").size();
    EXPECT_EQ(run("add_contact", {{"username", c.typed}}), command_error(c.error)) << c.typed;
    const auto targets = targets_with("/directory/");
    if (c.target) {
      ASSERT_EQ(targets.size(), asked + 1) << c.typed;
      EXPECT_EQ(targets.back(), *c.target);
    } else {
      EXPECT_EQ(targets.size(), asked) << c.typed;
    }
    EXPECT_TRUE(client.state().contacts.empty()) << c.typed;
  }
  // No case fetched an identity log, so every refusal happens before the log is fetched.
  EXPECT_TRUE(targets_with("/identity-log").empty());
}

// Adding an account that is already held returns the stored contact without fetching its log
// again. A real user name such as "robert" is kept. The placeholder, "unknown-" followed by the
// first 8 characters of the id, is replaced by the directory's name and saved.
TEST_F(ContactCommandsTest, AddContactOfAHeldAccountRenamesOnlyAPlaceholder) {
  add("bob");
  const size_t fetched = targets_with("/identity-log").size();

  contact(bob).username = "robert";
  Json reply = add("bob");
  EXPECT_EQ(reply["username"], "robert");
  EXPECT_EQ(contact(bob).username, "robert");

  contact(bob).username = "unknown-" + bob.account_id.substr(0, 8);
  reply = add("bob");
  EXPECT_EQ(reply, client::to_value(contact(bob)));
  EXPECT_EQ(contact(bob).username, "bob");
  EXPECT_EQ(saved_state(), client.state());
  EXPECT_EQ(targets_with("/identity-log").size(), fetched);  // the pin stays as it was
}

// Rows sort by user name compared as bytes, so "Zed" (Z is 0x5A) comes before "amy" (0x61), and
// the two "amy" rows keep account-id order. Zed has nine events at times 1 to 9, but the row shows
// only five, newest first: 9, 8, 7, 6, 5. A pinned contact shows the first 32 characters of aik_fp
// as its fingerprint; an unpinned one shows null. No contacts gives an empty array.
TEST_F(ContactCommandsTest, ContactRowsSortByUserNameBytesAndShowTheNewestEvents) {
  auto& contacts = client.state().contacts;
  // Any valid pin serves here; only its aik_fp is read back, as amy's fingerprint.
  const client::Pin pin = client::pin_for(*client::verify_identity_log(bob.log), true);
  contacts["00000000-0000-4000-8000-000000000001"] =
      Contact{.account_id = "00000000-0000-4000-8000-000000000001", .username = "amy",
              .display_name = "Amy P.", .pin = pin, .state = TrustState::kVerified,
              .events = {}, .added_at = 5};
  Contact zed{.account_id = "00000000-0000-4000-8000-000000000002", .username = "Zed",
              .display_name = std::nullopt, .pin = std::nullopt,
              .state = TrustState::kCredentialChanged, .events = {}, .added_at = 7};
  for (int64_t at = 1; at <= 8; ++at) {
    zed.events.emplace_back(at, TrustEvent{TrustEvent::DeviceAdded{"d" + std::to_string(at), "x"}});
  }
  zed.events.emplace_back(9, TrustEvent{TrustEvent::IdentityRotated{}});
  contacts[zed.account_id] = zed;
  // Same user name as amy, later account id: stays behind her.
  contacts["00000000-0000-4000-8000-000000000003"] =
      Contact{.account_id = "00000000-0000-4000-8000-000000000003", .username = "amy",
              .display_name = std::nullopt, .pin = std::nullopt, .state = TrustState::kWarning,
              .events = {}, .added_at = 9};

  auto rows = run("contacts");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0]["username"], "Zed");
  EXPECT_EQ((*rows)[1]["account_id"], "00000000-0000-4000-8000-000000000001");
  EXPECT_EQ((*rows)[2]["account_id"], "00000000-0000-4000-8000-000000000003");

  const Json& zed_row = (*rows)[0];
  EXPECT_EQ(zed_row["display_name"], nullptr);
  EXPECT_EQ(zed_row["fingerprint"], nullptr);
  EXPECT_EQ(zed_row["state"], "credential_changed");
  EXPECT_EQ(zed_row["added_at"], 7);
  ASSERT_EQ(zed_row["events"].size(), 5u);
  EXPECT_EQ(zed_row["events"][0], (Json{{"at", 9}, {"event", {{"type", "identity_rotated"}}}}));
  EXPECT_EQ(zed_row["events"][1],
            (Json{{"at", 8}, {"event", {{"type", "device_added"}, {"device_id", "d8"}, {"name", "x"}}}}));
  EXPECT_EQ(zed_row["events"][4]["at"], 5);

  const Json& amy_row = (*rows)[1];
  EXPECT_EQ(amy_row["display_name"], "Amy P.");
  EXPECT_EQ(amy_row["fingerprint"], pin.aik_fp.substr(0, 32));
  EXPECT_EQ(amy_row["state"], "verified");
  EXPECT_EQ(amy_row["events"], Json::array());
  // An exact key count of seven keeps extra fields from appearing in a row unnoticed.
  EXPECT_EQ(amy_row.size(), 7u);

  client.state().contacts.clear();
  EXPECT_EQ(run("contacts"), Json::array());
}

// Bob's log on the service is replaced by one built from a newly generated key under the same
// account id, with a device added. A refresh reports credential_changed. accept_identity then pins
// the new log, resets the state to unverified, appends one IdentityRotated event and saves. A
// later refresh finds the pin matching and reports unverified.
TEST_F(ContactCommandsTest, AcceptIdentityPinsTheNewKeyAfterAChange) {
  add("bob");
  // Same account id and user name as Bob but a new identity key; the log is filled in on the next
  // line.
  ServerAccount rotated{bob.account_id, "bob", *HybridSigningKey::generate(1), {}, {}};
  rotated.log = *client::new_identity_log(rotated.aik, bob.account_id, client::unix_now());
  add_device(rotated);
  ASSERT_TRUE(service.replace_identity_log(bob.account_id, *client::encode_log_entries(rotated.log)));

  EXPECT_EQ(run("refresh_contact", {{"account_id", bob.account_id}}),
            (Json{{"state", "credential_changed"}}));
  const size_t events_before = contact(bob).events.size();

  EXPECT_EQ(run("accept_identity", {{"account_id", bob.account_id}}), Json::object());
  EXPECT_EQ(contact(bob).state, TrustState::kUnverified);
  EXPECT_EQ(contact(bob).pin, client::pin_for(*client::verify_identity_log(rotated.log), false));
  ASSERT_EQ(contact(bob).events.size(), events_before + 1);
  EXPECT_EQ(contact(bob).events.back().second, TrustEvent{TrustEvent::IdentityRotated{}});
  EXPECT_EQ(saved_state(), client.state());

  EXPECT_EQ(run("refresh_contact", {{"account_id", bob.account_id}}), (Json{{"state", "unverified"}}));
}

// Carol is registered on the service but never added, so both commands answer not found and must
// not create a contact for her.
TEST_F(ContactCommandsTest, AcceptIdentityAndRefreshRefuseAnAccountThatIsNoContact) {
  add("bob");
  for (const char* name : {"accept_identity", "refresh_contact"}) {
    EXPECT_EQ(run(name, {{"account_id", carol.account_id}}),
              command_error("not found: " + carol.account_id))
        << name;
  }
  EXPECT_FALSE(client.state().contacts.contains(carol.account_id));
}

// The directory answers a logged-in device only, with the id and the name it holds.
TEST_F(ContactCommandsTest, DirectoryNeedsASession) {
  // With no session yet, the service answers 401. After ensure_session it returns exactly the id
  // and the user name.
  auto refused = client.api().get_json("/directory/bob");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status(), 401);
  ASSERT_TRUE(client.ensure_session());
  EXPECT_EQ(client.api().get_json("/directory/bob"),
            (Json{{"account_id", bob.account_id}, {"username", "bob"}}));
}

// Accepting sends whatever session is held: without one the server refuses.
TEST_F(ContactCommandsTest, AcceptIdentityDoesNotLogIn) {
  // The support helper puts Bob in contacts without going through add_contact, so no session is
  // opened. accept_identity then fails with the user-facing unauthorized text, no /auth/ request
  // is made, and the state the helper set is left unchanged.
  client::testing::add_contact(client, bob);
  EXPECT_EQ(run("accept_identity", {{"account_id", bob.account_id}}),
            command_error("Not authorized. This device may have been revoked."));
  EXPECT_TRUE(targets_with("/auth/").empty());
  EXPECT_EQ(contact(bob).state, TrustState::kVerified);
}

// safety_number returns the same string as contact_safety_number. A wrong code answers verified
// false, logs one kVerificationMismatch event and leaves the state as it was. The right code
// verifies the contact, and the change is saved to disk.
TEST_F(ContactCommandsTest, SafetyNumberAndVerification) {
  add("bob");
  auto number = run("safety_number", {{"account_id", bob.account_id}});
  ASSERT_TRUE(number) << number.error();
  EXPECT_EQ((*number)["safety_number"], *client.contact_safety_number(bob.account_id));

  EXPECT_EQ(run("verify_contact", {{"account_id", bob.account_id}, {"code", "12345"}}),
            (Json{{"verified", false}}));
  ASSERT_EQ(client.state().security_events.size(), 1u);
  EXPECT_EQ(client.state().security_events[0].kind, client::security_event::kVerificationMismatch);
  EXPECT_EQ(contact(bob).state, TrustState::kUnverified);

  EXPECT_EQ(run("verify_contact", {{"account_id", bob.account_id}, {"code", (*number)["safety_number"]}}),
            (Json{{"verified", true}}));
  EXPECT_EQ(contact(bob).state, TrustState::kVerified);
  EXPECT_EQ(saved_state(), client.state());

  // Comparing needs a pinned identity, which an account that is no contact lacks.
  for (const Json& args : {Json{{"account_id", carol.account_id}},
                           Json{{"account_id", carol.account_id}, {"code", "1"}}}) {
    // The presence of a code picks the command, so one loop covers both with Carol's id.
    const char* name = args.contains("code") ? "verify_contact" : "safety_number";
    EXPECT_EQ(run(name, args), command_error("invalid input: no pin")) << name;
  }
}

// The cases run in order on one contact, so each starts from the name stored by the one before. "
// Bobby " is trimmed, 70 characters are cut to the first 64, and space alone clears the name. A
// missing name clears it too, and so does a non-string name such as 7, which succeeds instead of
// failing. Each result is also checked on disk.
TEST_F(ContactCommandsTest, RenameContactSetsOrClearsTheNickname) {
  add("bob");
  const std::string seventy(70, 'n');
  const struct {
    Json args;
    std::optional<std::string> stored;
  } cases[] = {
      {{{"name", " Bobby "}}, "Bobby"},
      {{{"name", seventy}}, seventy.substr(0, 64)},
      {{{"name", " \t "}}, std::nullopt},
      {{{"name", "Bobby"}}, "Bobby"},
      {Json::object(), std::nullopt},
      {{{"name", "Bobby"}}, "Bobby"},
      {{{"name", 7}}, std::nullopt},
  };
  for (const auto& c : cases) {
    Json args = c.args;
    args["account_id"] = bob.account_id;
    EXPECT_EQ(run("rename_contact", args), Json::object()) << args;
    EXPECT_EQ(contact(bob).display_name, c.stored) << args;
    EXPECT_EQ(saved_state().contacts.at(bob.account_id).display_name, c.stored);
  }
  EXPECT_EQ(run("rename_contact", {{"account_id", carol.account_id}, {"name", "C"}}),
            command_error("not found: " + carol.account_id));
}

// A field that is absent, null or of the wrong type reads as missing, and so does every field when
// args is an array. verify_contact names account_id before code, so the first field read is the
// one reported. None of these refusals sends a request. contacts takes no arguments and accepts an
// array.
TEST_F(ContactCommandsTest, RequiredArgumentsAreReadInOrder) {
  const struct {
    const char* command;
    Json args;
    const char* error;
  } cases[] = {
      {"add_contact", Json::array({"bob"}), "missing field username"},
      {"add_contact", {{"username", 5}}, "missing field username"},
      {"refresh_contact", Json::object(), "missing field account_id"},
      {"accept_identity", {{"account_id", nullptr}}, "missing field account_id"},
      {"safety_number", Json::array(), "missing field account_id"},
      {"verify_contact", {{"code", "1"}}, "missing field account_id"},
      {"verify_contact", {{"account_id", "x"}}, "missing field code"},
      {"rename_contact", {{"name", "x"}}, "missing field account_id"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.command, c.args), command_error(c.error)) << c.command << " " << c.args;
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(run("contacts", Json::array()), Json::array());
}

}  // namespace
}  // namespace vova::desktop
