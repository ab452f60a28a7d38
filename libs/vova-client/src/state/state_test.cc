/*
 * Tests reading and writing the persisted state document and the bounded security event list. The
 * document tests pin the accepted shapes (an object of named fields or a positional array), the
 * exact error texts with line and column, and the key order written for defaults. The event tests
 * trace which events are evicted once pushes pass the cap of 500, and check the fixed detail
 * sentences.
 */
#include "vova/client/state/state.h"

#include <gtest/gtest.h>

namespace vova::client {
namespace {

// Builds a document of `count` routine events whose `at` equals their index, so after trimming,
// the front's `at` tells how many were dropped; count 2 gives two events at 0 and 1.
std::string events_document(size_t count) {
  std::string text = R"({"security_events":[)";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += R"({"at":)" + std::to_string(i) + R"(,"kind":"k","detail":"d"})";
  }
  return text + "]}";
}

// An empty array reads like an empty object, surrounding whitespace is allowed, and an absent
// default_suite becomes 1 rather than 0.
TEST(StateDocument, EmptyObjectAndArrayGiveDefaults) {
  for (const char* text : {"{}", "[]", " { } \n"}) {
    auto state = read_state_document(text);
    ASSERT_TRUE(state) << text << ": " << state.error().to_string();
    EXPECT_EQ(*state, State{});
    EXPECT_EQ(state->default_suite, 1);
  }
}

// Writing the defaults emits every field in this order, with absent optional values as null; the
// array form in FieldRules reads its values by position in the same order.
TEST(StateDocument, DefaultDocumentHasEveryKeyInOrder) {
  EXPECT_EQ(write_state_document(*read_state_document("{}")),
            R"({"server":"","account_id":"","username":"","device_id":"","device_name":"","device_kind":"",)"
            R"("own_pin":null,"contacts":{},"conversations":{},"vault":{},"next_prekey_id":0,"spk_created":0,)"
            R"("security_events":[],"pending_enrollment":null,"recovery_acknowledged":false,)"
            R"("recovery_backup_pk":null,"enroll_nonce":null,"enroll_revealed":false,"enroll_aik_fp":null,)"
            R"("manager_nonces":{},"pending_uploads":{},"default_suite":1,"spk_created_by_suite":{},)"
            R"("groups":{},"protected_views":[],"manager_commits":{},"handled_calls":[],)"
            R"("unsent_group_controls":[],"failing_items":{}})");
}

// Each case either reads or fails with this exact text. The column is where the parser stands at
// the fault, e.g. 22 in the duplicate case is the closing quote of the second "server". Integers
// are checked against their width (next_prekey_id unsigned, default_suite at most 65535,
// failing_items signed), and default_suite 0 is accepted. The array form reads 27, 28 or 29
// values, so the last two fields may be left off, and a 30th is rejected as trailing characters.
TEST(StateDocument, FieldRules) {
  struct Case {
    const char* text;
    const char* error;  // nullptr when it reads
  };
  const Case cases[] = {
      {R"({"default_suite":0})", nullptr},
      {R"({"enroll_nonce":null,"own_pin":null,"pending_enrollment":null})", nullptr},
      {R"({"server":"a","server":"a"})", "duplicate field `server` at line 1 column 22"},
      {R"({"server":null})", "invalid type: null, expected a string at line 1 column 14"},
      {R"({"next_prekey_id":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 20"},
      {R"({"next_prekey_id":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 21"},
      {R"({"default_suite":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 22"},
      {R"({"protected_views":[["/p",5]],"manager_commits":{"e":"c"}})", nullptr},
      {R"({"manager_commits":{"e":1}})", "invalid type: integer `1`, expected a string at line 1 column 25"},
      {R"({"failing_items":{"m":-5}})", nullptr},
      {R"({"failing_items":{"m":"5"}})", "invalid type: string \"5\", expected i64 at line 1 column 25"},
      {R"(["s","a","u","d","n","k",null,{},{},{},0,0,[],null,false,null,null,false,null,{},{},1,{},{},[],{},[]])",
       nullptr},
      {R"(["s","a","u","d","n","k",null,{},{},{},0,0,[],null,false,null,null,false,null,{},{},1,{},{},[],{},[],[]])",
       nullptr},
      {R"(["s","a","u","d","n","k",null,{},{},{},0,0,[],null,false,null,null,false,null,{},{},1,{},{},[],{},[],[],{}])",
       nullptr},
      {R"(["s","a","u","d","n","k",null,{},{},{},0,0,[],null,false,null,null,false,null,{},{},1,{},{},[],{},[],[],{},1])",
       "trailing characters at line 1 column 108"},
  };
  for (const Case& c : cases) {
    auto state = read_state_document(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(state) << c.text << ": " << state.error().to_string();
    } else {
      ASSERT_FALSE(state) << c.text;
      EXPECT_EQ(state.error().to_string(), c.error) << c.text;
    }
  }
  // A contacts object that names the same account twice keeps the second record.
  auto state = read_state_document(
      R"({"contacts":{"a":{"account_id":"1","username":"u","state":"verified","events":[],"added_at":0},)"
      R"("a":{"account_id":"2","username":"u","state":"warning","events":[],"added_at":0}}})");
  ASSERT_TRUE(state);
  // Duplicate keys inside a map field are not an error, unlike duplicate top-level fields.
  EXPECT_EQ(state->contacts.at("a").account_id, "2");
}

TEST(StateDocument, OneBadMessageFailsTheWholeDocument) {
  const std::string message_ok =
      R"({"body":{"v":1,"id":"i","conv":"c","members":[],"attachments":[],"sent_at":0},)"
      R"("from_account":"a","from_device":"d","outgoing":false,"sender_state":"verified","at":1})";
  const std::string message_bad =
      R"({"body":{"v":1,"id":"i","conv":"c","members":[],"attachments":[],"sent_at":0},)"
      R"("from_account":"a","from_device":"d","outgoing":false,"at":1})";
  const std::string prefix = R"({"server":"s","conversations":{"c":{"id":"c","members":[],"messages":[)";
  ASSERT_TRUE(read_state_document(prefix + message_ok + "]}}}"));
  auto state = read_state_document(prefix + message_ok + ",\n" + message_bad + "]}}}");
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error().to_string(), "missing field `sender_state` at line 2 column " +
                                           std::to_string(message_bad.size()));
}

// Loading does not trim, so 600 events survive; the next push drops the 101 oldest routine events
// (at 0 to 100) to leave 499 plus the new one, so the front is at 101. At exactly 500, one event
// goes and the front is at 1.
TEST(SecurityEvents, LoadingKeepsEveryEventAndPushingTrimsTo500) {
  auto state = read_state_document(events_document(600));
  ASSERT_TRUE(state) << state.error().to_string();
  ASSERT_EQ(state->security_events.size(), 600u);
  push_security_event(*state, "new", "detail", 1000);
  ASSERT_EQ(state->security_events.size(), 500u);
  EXPECT_EQ(state->security_events.front().at, 101);
  EXPECT_EQ(state->security_events.back(), (SecurityEvent{1000, "new", "detail"}));

  auto full = read_state_document(events_document(500));
  push_security_event(*full, "new", "detail", 1000);
  ASSERT_EQ(full->security_events.size(), 500u);
  EXPECT_EQ(full->security_events.front().at, 1);

  State fresh;
  push_security_event(fresh, "k", "d");
  ASSERT_EQ(fresh.security_events.size(), 1u);
  EXPECT_GT(fresh.security_events[0].at, 0);
}

// Rejected items are routine events that any sender or the server can cause at will.
TEST(SecurityEvents, RoutineEventsNeverPushOutAWarning) {
  namespace ev = security_event;
  State state;
  // The test expects the credential-change and own-identity-warning kinds to be kept as warnings,
  // while rejected messages are routine.
  push_security_event(state, std::string(ev::kCredentialChanged), "c", 1);
  push_security_event(state, std::string(ev::kMessageRejected), "r", 2);
  push_security_event(state, std::string(ev::kOwnIdentityWarning), "o", 3);
  for (int64_t i = 0; i < 600; ++i) {
    push_security_event(state, std::string(ev::kMessageRejected), "r", 10 + i);
  }
  ASSERT_EQ(state.security_events.size(), 500u);
  EXPECT_EQ(state.security_events[0], (SecurityEvent{1, std::string(ev::kCredentialChanged), "c"}));
  EXPECT_EQ(state.security_events[1], (SecurityEvent{3, std::string(ev::kOwnIdentityWarning), "o"}));
  // 603 pushes into 500 slots: the two warnings stay and the 498 newest rejections remain, at 112
  // to 609, so the rejection at 2 and the 102 oldest of the loop are gone.
  EXPECT_EQ(state.security_events[2].at, 10 + 600 - 498);
  EXPECT_EQ(state.security_events.back().at, 609);

  // Warnings alone: the oldest of them makes room.
  State warned;
  // 501 warnings at 0 to 500: the last push finds no routine event and erases only the oldest, so
  // the front is at 1.
  for (int64_t i = 0; i <= 500; ++i) push_security_event(warned, std::string(ev::kIdentityWarning), "w", i);
  ASSERT_EQ(warned.security_events.size(), 500u);
  EXPECT_EQ(warned.security_events.front().at, 1);
}

TEST(SecurityEvents, DetailTexts) {
  namespace ev = security_event;
  // Each helper puts its argument into a fixed sentence, quoting vault item names.
  EXPECT_EQ(ev::message_rejected("bad"), "A message could not be authenticated and was discarded (bad).");
  EXPECT_EQ(ev::own_device_revoked("d1"), "Device d1 was revoked.");
  EXPECT_EQ(ev::contact_revoked_device("ann"), "ann revoked a device.");
  EXPECT_EQ(ev::credential_changed("ann"), "ann's security credentials changed. Verify before sending.");
  EXPECT_EQ(ev::identity_warning("ann"), "ann's identity history is inconsistent.");
  EXPECT_EQ(ev::verification_mismatch("ann"), "Verification code for ann did not match.");
  EXPECT_EQ(ev::vault_item_failed_verification("a.txt"),
            "Cloud vault item \"a.txt\" failed verification during re-keying.");
  EXPECT_EQ(ev::vault_item_unsupported_level("a.txt", 3),
            "Cloud vault item \"a.txt\" could not be re-keyed: no active device supports its ultra level.");
  EXPECT_EQ(ev::prekey_missing(2, 9),
            "2 device(s) could not receive this unknown message (no valid unknown keys) and did not get it.");
}

}  // namespace
}  // namespace vova::client
