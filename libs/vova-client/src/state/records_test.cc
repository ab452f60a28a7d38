// Writers, readers and value builders of the records: every record reads back equal,
// the written forms are fixed, and values order their members by name.
#include <gtest/gtest.h>

#include "vova/client/state/contact.h"
#include "vova/client/state/control.h"
#include "vova/client/state/group.h"
#include "vova/client/state/message.h"
#include "vova/client/state/state.h"
#include "vova/client/state/vault.h"

namespace vova::client::records_test {
namespace {

// Writes the record, reads the text back, compares the result with the original, and writes it
// again. This checks both that reading inverts writing and that the written text does not change
// on a second pass.
template <typename T>
void expect_round_trip(const T& record) {
  const std::string text = to_json(record);
  auto read = read_json_document<T>(text);
  ASSERT_TRUE(read) << text << ": " << read.error().to_string();
  EXPECT_EQ(*read, record) << text;
  EXPECT_EQ(to_json(*read), text);
}

GroupMeta sample_group() {
  GroupMeta group;
  group.id = "0123456789abcdef0123456789abcdef";
  group.creator = "c";
  group.nonce = "n";
  group.name = "Team";
  group.kind = GroupKind::kChannel;
  group.owners = {"c"};
  group.members = {"c", "m"};
  group.version = 3;
  group.epoch = 2;
  group.names = {{"m", "mia"}, {"c", "cleo"}};
  return group;
}

Contact sample_contact() {
  Contact contact;
  contact.account_id = "a";
  contact.username = "ann";
  contact.display_name = "Ann";
  contact.pin = Pin{"f", 4, "h", true};
  contact.state = TrustState::kCredentialChanged;
  contact.events = {{-5, TrustEvent{TrustEvent::DeviceAdded{"d1", "laptop"}}},
                    {6, TrustEvent{TrustEvent::DeviceRevoked{"d0"}}},
                    {7, TrustEvent{TrustEvent::IdentityRotated{}}}};
  contact.added_at = 9;
  return contact;
}

// Fills every optional field. The text holds a quote, a newline, a control byte, a slash and
// non-ASCII text, so escaping is tested inside a full record. One attachment has no mime, and the
// control is passed in so that each variant is also tested inside a message.
StoredMessage sample_message(std::optional<Control> control) {
  StoredMessage message;
  MessageBody& body = message.body;
  body.id = "m";
  body.conv = "c";
  body.members = {"a", "b"};
  body.text = secret_text("hi \"there\"\n\x01/é");
  body.attachments = {Attachment{"blob", secret_text("key"), "f.txt", 12, "text/plain", 3},
                      Attachment{"blob2", secret_text("k2"), "g", 0, std::nullopt, 1}};
  body.sent_at = -1;
  body.policy = MessagePolicy{true, 100, 5, true, false, true};
  body.brinted = std::vector<SecretText>{secret_text("l1"), secret_text("l2")};
  body.group = sample_group();
  body.control = std::move(control);
  message.from_account = "a";
  message.from_device = "d";
  message.outgoing = true;
  message.server_id = "s";
  message.sender_state = TrustState::kWarning;
  message.at = 5;
  message.read_at = 6;
  message.brinted_total = 2;
  message.brinted_revealed = 1;
  message.suite = 3;
  message.notice = "n";
  return message;
}

// Sets every field of the state, including a default StoredMessage inside a conversation so that
// an empty record also round-trips. It also includes negative i64 values and an integer-keyed map
// given out of order.
State sample_state() {
  State state;
  state.server = "https://example.test";
  state.account_id = "acc";
  state.own_pin = Pin{"a", 1, "h", false};
  state.contacts = {{"a", sample_contact()}};
  state.conversations = {{"c", Conversation{"c", {"a", "b"}, {sample_message(std::nullopt), StoredMessage{}}}}};
  state.vault = {{"v", VaultItem{"v", "n", "f", {"t"}, true, 1, "m", 2, 3, "v.vozero"}}};
  state.next_prekey_id = 7;
  state.spk_created = -8;
  state.security_events = {SecurityEvent{1, "k", "d"}};
  state.pending_enrollment = std::pair<std::string, std::string>{"e", "t"};
  state.recovery_acknowledged = true;
  state.recovery_backup_pk = "pk";
  state.enroll_nonce = "nonce";
  state.enroll_revealed = true;
  state.enroll_aik_fp = "fp";
  state.manager_nonces = {{"e", "n"}};
  state.pending_uploads = {{"/p", "b"}};
  state.default_suite = 0;
  state.spk_created_by_suite = {{3, 1}, {2, -1}};
  state.groups = {{"g", sample_group()}};
  state.protected_views = {{"/v", 9}};
  state.manager_commits = {{"e", "commit"}};
  return state;
}

// Each of the five Control variants round-trips on its own and inside a message. ChannelKey
// carries 65535, the u16 maximum, and CloudMeta carries the u64 maximum along with an absent
// optional.
TEST(Records, EveryRecordReadsBackEqual) {
  for (const Control& control :
       {Control{Control::ChannelKey{"g", 1, 65535, secret_text("seed")}}, Control{Control::GroupUpdate{"created"}},
        Control{Control::CallOffer{"c", "sdp", true, secret_text("s")}},
        Control{Control::CallAnswer{"c", "sdp", secret_text("s")}}, Control{Control::CallEnd{"c", "ended"}}}) {
    expect_round_trip(control);
    expect_round_trip(sample_message(control));
  }
  expect_round_trip(sample_contact());
  expect_round_trip(sample_group());
  expect_round_trip(sample_state());
  expect_round_trip(State{});
  expect_round_trip(CloudMeta{"n", "f", {"a", "b"}, 18446744073709551615u, std::nullopt, "id"});
}

// A default body writes every field in declaration order, with null for each absent optional and
// the policy written out in full rather than omitted.
TEST(Records, GoldenTexts) {
  MessageBody body;
  body.id = "m";
  body.conv = "c";
  body.members = {"a"};
  body.sent_at = 5;
  EXPECT_EQ(to_json(body),
            R"({"v":1,"id":"m","conv":"c","members":["a"],"text":null,"attachments":[],"sent_at":5,)"
            R"("policy":{"read_once":false,"expires_at":null,"expire_after_read_secs":null,"no_forward":false,)"
            R"("no_copy":false,"screen_protect":false},"brinted":null,"group":null,"control":null})");
  EXPECT_EQ(to_json(Control{Control::CallOffer{"id", "v=0", true, secret_text("s")}}),
            R"({"type":"call_offer","call_id":"id","sdp":"v=0","video":true,"secret":"s"})");
  // Names are inserted in the order z, B, a but written in byte order, so the uppercase "Bob"
  // comes before "amy".
  GroupMeta group = sample_group();
  group.names = {};
  group.names.emplace("zed", "z");
  group.names.emplace("Bob", "b");
  group.names.emplace("amy", "a");
  group.kind = GroupKind::kGroup;
  EXPECT_EQ(to_json(group),
            R"({"id":"0123456789abcdef0123456789abcdef","creator":"c","nonce":"n","name":"Team",)"
            R"("kind":"group","owners":["c"],"members":["c","m"],"version":3,"epoch":2,)"
            R"("names":{"Bob":"b","amy":"a","zed":"z"}})");
  // The size 9223372036854775809 is above the i64 maximum and must be written as an unsigned
  // number; the absent mime is written as null.
  EXPECT_EQ(to_json(VaultItem{"v", "n", "", {}, false, 9223372036854775809u, std::nullopt, -1, 0, "v.vozero"}),
            R"({"id":"v","name":"n","folder":"","tags":[],"favorite":false,"size":9223372036854775809,)"
            R"("mime":null,"added":-1,"accessed":0,"file":"v.vozero"})");
  EXPECT_EQ(to_json(TrustEvent{TrustEvent::IdentityRotated{}}), R"({"type":"identity_rotated"})");
  // Only the quote, the backslash and control characters are escaped. The slash, 0x7f and
  // non-ASCII bytes are written as they stand.
  EXPECT_EQ(to_json(std::string("q\"b\\n\n\x01\x1f\b\t\f\r/\x7f\xc3\xa9")),
            "\"q\\\"b\\\\n\\n\\u0001\\u001f\\b\\t\\f\\r/\x7f\xc3\xa9\"");
}

// to_value sorts the keys by name at every level, even inside tagged variants, where "type" then
// comes last. to_json keeps declaration order, with the tag first.
TEST(Records, ValuesOrderMembersByName) {
  const Contact contact = sample_contact();
  EXPECT_EQ(to_value(contact).dump(),
            R"({"account_id":"a","added_at":9,"display_name":"Ann","events":[[-5,{"device_id":"d1","name":"laptop","type":"device_added"}],)"
            R"([6,{"device_id":"d0","type":"device_revoked"}],[7,{"type":"identity_rotated"}]],)"
            R"("pin":{"aik_fp":"f","head":"h","log_len":4,"verified":true},"state":"credential_changed","username":"ann"})");
  // The same contact inside a payload keeps declaration order.
  EXPECT_EQ(to_json(contact),
            R"({"account_id":"a","username":"ann","display_name":"Ann","pin":{"aik_fp":"f","log_len":4,"head":"h","verified":true},)"
            R"("state":"credential_changed","events":[[-5,{"type":"device_added","device_id":"d1","name":"laptop"}],)"
            R"([6,{"type":"device_revoked","device_id":"d0"}],[7,{"type":"identity_rotated"}]],"added_at":9})");
  EXPECT_EQ(to_value(SecurityEvent{-3, "k", "d"}).dump(), R"({"at":-3,"detail":"d","kind":"k"})");
  EXPECT_EQ(to_value(GroupKind::kChannel), "channel");
  EXPECT_EQ(to_value(VaultItem{"v", "n", "f", {"t"}, true, 9223372036854775809u, std::nullopt, 1, 2, "x"}).dump(),
            R"({"accessed":2,"added":1,"favorite":true,"file":"x","folder":"f","id":"v","mime":null,"name":"n",)"
            R"("size":9223372036854775809,"tags":["t"]})");
}

// Trailing fields that a shorter array form leaves out take their defaults: the message suite
// becomes 1, expired becomes false, read_at is absent and the policy is default. A five-value
// attachment also gets suite 1.
TEST(Records, ReadingDefaults) {
  auto message = read_json_document<StoredMessage>(
      R"({"body":[1,"i","c",[],null,[],0],"from_account":"a","from_device":"d","outgoing":false,)"
      R"("sender_state":"unverified","at":4})");
  ASSERT_TRUE(message) << message.error().to_string();
  EXPECT_EQ(message->suite, 1);
  EXPECT_FALSE(message->expired);
  EXPECT_FALSE(message->read_at);
  EXPECT_EQ(message->body.policy, MessagePolicy{});
  auto attachment = read_json_document<Attachment>(R"(["b","k","n",1,null])");
  ASSERT_TRUE(attachment);
  EXPECT_EQ(attachment->suite, 1);
  // Eight values are enough for a group, leaving epoch at 0 and names empty. Seven are refused, so
  // the first eight fields are required.
  auto group = read_json_document<GroupMeta>(R"(["i","c","n","x","group",[],[],1])");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->epoch, 0u);
  EXPECT_TRUE(group->names.empty());
  EXPECT_EQ(read_json_document<GroupMeta>(R"(["i","c","n","x","group",[],[]])").error().message,
            "invalid length 7, expected struct GroupMeta with 10 elements");
  EXPECT_EQ(read_json_document<MessagePolicy>("[]"), MessagePolicy{});
  // Each contact event is a pair, and a one-value event fails at the inner array's closing
  // bracket.
  EXPECT_EQ(read_json_document<Contact>(R"({"account_id":"a","username":"u","state":"verified","events":[[1]],"added_at":0})")
                .error()
                .to_string(),
            "invalid length 1, expected a tuple of size 2 at line 1 column 65");
}

// Wiping keeps the message's metadata, such as brinted_total and the group, and clears only the
// secret content.
TEST(Records, WipingAMessageClearsItsContent) {
  StoredMessage message = sample_message(std::nullopt);
  wipe_message(message);
  EXPECT_FALSE(message.body.text);
  EXPECT_FALSE(message.body.brinted);
  EXPECT_TRUE(message.body.attachments.empty());
  EXPECT_TRUE(message.expired);
  EXPECT_EQ(message.brinted_total, 2u);
  EXPECT_EQ(message.body.group, sample_group());
  // A second wipe must leave the message unchanged, so wiping is repeatable.
  const StoredMessage once = message;
  wipe_message(message);
  EXPECT_EQ(message, once);

  // A text moved into the string's inline buffer, which only shrinking does.
  SecretText text;
  // Shrinking the empty text first means the short value that follows sits in the string's inline
  // buffer. After the wipe, that buffer's five bytes must read as zero, because wipe_text
  // overwrites the whole capacity before clearing.
  text.shrink_to_fit();
  text = "short";
  const char* inline_buffer = text.data();
  wipe_text(text);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(std::string(inline_buffer, 5), std::string(5, '\0'));
}

}  // namespace
}  // namespace vova::client::records_test
