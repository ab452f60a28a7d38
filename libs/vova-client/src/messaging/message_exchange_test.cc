// Two clients through the service over TLS: what one sends, the other's inbox run takes in.
#include <gtest/gtest.h>

#include <fstream>

#include "api/hostile_relay.h"
#include "messaging/exchange_test_support.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/keystore/state_file.h"
#include "vova/client/messaging/envelope_posting.h"
#include "vova/client/messaging/inbox_item.h"
#include "vova/client/messaging/inbox_sync.h"
#include "vova/client/messaging/send_message.h"
#include "vova/client/vault/attachment_fetch.h"
#include "vova/envelope/seal.h"

namespace vova::client {
namespace {

using testing::MessageExchangeTest;
using testing::read_all;
using testing::ScratchDir;
using testing::ServerAccount;

// Alice sends text and two files, one of 3,000,000 bytes. Bob's single inbox run must store the
// message with sender, device and server id. Each file must fetch back byte for byte, each blob
// grant must name only bob with no expiry, and the item must be acknowledged once and leave bob's
// queue.
TEST_F(MessageExchangeTest, TextAndTwoFilesArriveAndTheFilesOpen) {
  const std::string contents[] = {"first file\n", std::string(3'000'000, 'z')};
  std::vector<std::filesystem::path> paths = {files.path() / "notes.txt", files.path() / "big.bin"};
  // Binary mode keeps the contents exactly as written, so the sizes compare directly.
  for (size_t i = 0; i < 2; ++i) std::ofstream(paths[i], std::ios::binary) << contents[i];

  auto sent = send_message(alice, {.to = {bob_account.account_id}, .text = "hello", .files = paths});
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_TRUE(sent->outgoing);
  ASSERT_TRUE(sent->server_id);

  auto synced = sync_inbox(bob);
  ASSERT_TRUE(synced) << synced.error().message();
  // sync_inbox's value is the number of messages taken in: one here.
  EXPECT_EQ(*synced, 1u);
  const auto& messages = conversation_of(bob, sent->body.conv);
  ASSERT_EQ(messages.size(), 1u);
  const StoredMessage& got = messages[0];
  EXPECT_EQ(got.body.text, std::optional(secret_text("hello")));
  EXPECT_EQ(got.from_account, alice_account.account_id);
  EXPECT_EQ(got.from_device, alice_account.devices[0].device_id);
  // The server id alice got back is the one bob stores.
  EXPECT_EQ(got.server_id, sent->server_id);
  EXPECT_FALSE(got.outgoing);
  ASSERT_EQ(got.body.attachments.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Attachment& attachment = got.body.attachments[i];
    EXPECT_EQ(attachment.name, paths[i].filename().string());
    EXPECT_EQ(attachment.size, contents[i].size());
    const auto out = files.path() / ("out" + std::to_string(i));
    auto fetched = fetch_attachment(bob, got, i, out);
    ASSERT_TRUE(fetched) << fetched.error().message();
    EXPECT_EQ(read_all(out), contents[i]);
    // The grant is compared as parsed JSON, so the service's key order and spacing do not matter.
    EXPECT_EQ(service.blob_grants(attachment.blob_id),
              nlohmann::json::parse(R"([{"account_ids":[")" + bob_account.account_id +
                                    R"("],"expires_at":null}])"));
  }
  // One acknowledgement request covers the whole run.
  EXPECT_EQ(requests_to("POST", "/api/v1/messages/ack"), 1u);
  EXPECT_EQ(service.queued_messages(bob_account.devices[0].device_id), 0u);
}

// Each case must fail with exactly its message; none may leave a conversation or post anything to
// the service.
TEST_F(MessageExchangeTest, SendRefusals) {
  const std::filesystem::path outside = files.path() / "a.txt";
  // A file under alice's own client directory is refused as a view copy; the one outside it is an
  // ordinary file.
  const std::filesystem::path inside = alice_dir.path() / "copy.txt";
  std::ofstream(outside) << "a";
  std::ofstream(inside) << "a";
  const std::string bob_id = bob_account.account_id;
  struct Case {
    const char* name;
    OutgoingMessage message;
    const char* error;
  };
  // Covers no recipients, an id not among alice's contacts, a conversation id of 32 zeros that
  // does not match the members, a brinted message with a file or with blank text, a deletion time
  // 10 seconds ahead (below the 30-second minimum), and an unknown level 7.
  const Case cases[] = {
      {"nobody", {.text = "x"}, "invalid input: no recipients"},
      {"stranger", {.to = {"00000000-0000-4000-8000-000000000001"}, .text = "x"},
       "not found: contact 00000000-0000-4000-8000-000000000001"},
      {"other conversation", {.to = {bob_id}, .conv = std::string(32, '0'), .text = "x"},
       "invalid input: conversation does not match its members"},
      {"view copy", {.to = {bob_id}, .files = {inside}},
       "invalid input: this file was shared with forwarding disabled"},
      {"hidden lines with a file",
       {.to = {bob_id}, .text = "x", .files = {outside}, .options = {.brinted = true}},
       "invalid input: an Rariv-Oduzeze message is text only"},
      {"hidden lines, blank text", {.to = {bob_id}, .text = " \n ", .options = {.brinted = true}},
       "invalid input: an Rariv-Oduzeze message is text only"},
      {"too soon", {.to = {bob_id}, .options = {.expires_at = static_cast<int64_t>(unix_now()) + 10}},
       "invalid input: deletion time must be between 30 seconds and 30 days from now"},
      {"unknown level", {.to = {bob_id}, .options = {.level = 7}}, "invalid input: this device has no unknown keys"},
  };
  for (const Case& c : cases) {
    auto sent = send_message(alice, c.message);
    ASSERT_FALSE(sent) << c.name;
    EXPECT_EQ(sent.error().message(), c.error) << c.name;
  }
  // Refused sends leave no conversation behind.
  EXPECT_TRUE(alice.state().conversations.empty());
  // No refused send reached the service.
  EXPECT_EQ(requests_to("POST", "/api/v1/messages"), 0u);
}

// Asked for the base level, a brinted message still goes at the ultra suite. The sender's copy is
// expired, with no text or lines but a total of 3, and both read_once and no_copy are set.
TEST_F(MessageExchangeTest, HiddenLinesGoAtUltraAndTheSenderKeepsNoCopy) {
  auto sent = send_message(alice, {.to = {bob_account.account_id},
                                   .text = "first  \n\n second\r\nthird",
                                   .options = {.level = kSuiteBase, .brinted = true}});
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(sent->suite, kSuiteUltra);
  EXPECT_TRUE(sent->expired);
  EXPECT_FALSE(sent->body.text);
  EXPECT_FALSE(sent->body.brinted);
  EXPECT_EQ(sent->brinted_total, 3u);
  EXPECT_TRUE(sent->body.policy.read_once && sent->body.policy.no_copy);

  auto synced = sync_inbox(bob);
  ASSERT_TRUE(synced) << synced.error().message();
  const StoredMessage& got = conversation_of(bob, sent->body.conv).at(0);
  ASSERT_TRUE(got.body.brinted);
  std::vector<std::string> lines;
  for (const SecretText& line : *got.body.brinted) lines.emplace_back(line);
  // Trailing spaces are cut ("first  " becomes "first"), the blank line is dropped, the leading
  // space of " second" stays, and "\r\n" ends a line like "\n".
  EXPECT_EQ(lines, (std::vector<std::string>{"first", " second", "third"}));
  EXPECT_EQ(got.suite, kSuiteUltra);
}

// The limit is on the serialized secret body: a 1000-byte probe measures the rest, so text of
// kMaxMessageBody minus that overhead fills the body exactly and passes, and one byte more is
// refused.
TEST_F(MessageExchangeTest, BodyLimitIsExactlyTheLimit) {
  auto probe = send_text(alice, bob_account, std::string(1000, 'a'));
  ASSERT_TRUE(probe) << probe.error().message();
  // Everything in the body but the text has the same length in every message here.
  const size_t overhead = to_secret_json(probe->body).size() - 1000;
  auto at_limit = send_text(alice, bob_account, std::string(kMaxMessageBody - overhead, 'a'));
  ASSERT_TRUE(at_limit) << at_limit.error().message();
  EXPECT_EQ(to_secret_json(at_limit->body).size(), kMaxMessageBody);
  auto over = send_text(alice, bob_account, std::string(kMaxMessageBody - overhead + 1, 'a'));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "invalid input: message too long; send as a file");
}

// Bob's failing save must leave the item unacknowledged and his prekeys untouched. Once the state
// path is cleared, a retry stores the message once and acknowledges it once.
TEST_F(MessageExchangeTest, FailedSaveAcknowledgesNothingAndTheRetryStoresOnce) {
  auto sent = send_text(alice, bob_account, "once");
  ASSERT_TRUE(sent) << sent.error().message();
  const size_t prekeys = bob.secrets().prekeys.size();
  break_saves(bob_dir);
  ASSERT_FALSE(sync_inbox(bob));
  EXPECT_EQ(requests_to("POST", "/api/v1/messages/ack"), 0u);
  // The prekey must survive a failed save, since the item will be opened again.
  EXPECT_EQ(bob.secrets().prekeys.size(), prekeys) << "the one-time prekey must wait for the save";

  std::filesystem::remove_all(account_file_paths(bob_dir.path()).state);
  auto synced = sync_inbox(bob);
  ASSERT_TRUE(synced) << synced.error().message();
  EXPECT_EQ(*synced, 1u);
  EXPECT_EQ(conversation_of(bob, sent->body.conv).size(), 1u);
  EXPECT_EQ(requests_to("POST", "/api/v1/messages/ack"), 1u);
  EXPECT_EQ(service.queued_messages(bob_account.devices[0].device_id), 0u);
}

// Processes one item by hand and never saves, as if the process ended. The reopened client still
// holds the one-time prekey, and its own sync takes the item and removes the prekey for good.
TEST_F(MessageExchangeTest, CrashBeforeTheSaveLeavesThePrekeyAndTheItemOpensAgain) {
  auto sent = send_text(alice, bob_account, "after a crash");
  ASSERT_TRUE(sent) << sent.error().message();
  ASSERT_TRUE(bob.ensure_session());
  auto items = bob.api().get_list("/messages?limit=200", read_inbox_item_list);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  InboxRun run;
  // The value is true when the item was taken in; the run collects the one-time prekeys it used.
  auto processed = process_inbox_item(bob, items->front(), run);
  ASSERT_TRUE(processed && *processed) << (processed ? "" : processed.error().message());
  ASSERT_EQ(run.consumed_prekeys.size(), 1u) << "sealed to a one-time prekey";
  // The same one-time prekey does not open a second item in the same run.
  EXPECT_FALSE(process_inbox_item(bob, items->front(), run));

  // The process ends here, before anything is saved.
  Client restarted = reopen(bob_dir);
  // Nothing was saved, so the prekey is still in the reopened secrets.
  EXPECT_TRUE(restarted.secrets().prekeys.contains(run.consumed_prekeys[0]));
  auto synced = sync_inbox(restarted);
  ASSERT_TRUE(synced) << synced.error().message();
  EXPECT_EQ(*synced, 1u);
  EXPECT_FALSE(restarted.secrets().prekeys.contains(run.consumed_prekeys[0]));
  // A further reopen shows the prekey's removal was saved.
  EXPECT_FALSE(reopen(bob_dir).secrets().prekeys.contains(run.consumed_prekeys[0]));
}

// Carol knows bob, but bob does not know carol. Bob's sync must add her as a contact named
// "unknown-" plus her id's first 8 characters, in the unverified state.
TEST_F(MessageExchangeTest, UnknownSenderBecomesAContact) {
  ServerAccount carol_account = register_account("carol");
  ScratchDir carol_dir;
  Client carol = open_client(carol_account, carol_dir);
  testing::add_contact(carol, bob_account);
  ASSERT_TRUE(send_text(carol, bob_account, "hi, we never met"));

  auto synced = sync_inbox(bob);
  ASSERT_TRUE(synced) << synced.error().message();
  EXPECT_EQ(*synced, 1u);
  const Contact& carol_contact = bob.state().contacts.at(carol_account.account_id);
  EXPECT_EQ(carol_contact.username, "unknown-" + carol_account.account_id.substr(0, 8));
  EXPECT_EQ(carol_contact.state, TrustState::kUnverified);
}

// An envelope to Bob's device in Alice's name, signed by a key her log never held.
EnvelopeResult<Bytes> forged_in_the_name_of(const ServerAccount& sender, const ServerAccount& to) {
  // A freshly generated key, so no identity log holds it; the body is the smallest message JSON
  // used here.
  const HybridSigningKey forger = *HybridSigningKey::generate(kSuiteBase);
  const std::string body =
      R"({"v":1,"id":"m","conv":"c","members":[],"attachments":[],"sent_at":0})";
  // Sealed to bob's first device key, with metadata claiming alice's account and device.
  SealParams params{.recipients = {to.devices[0].keys.kem.public_key()},
                    .signer = forger,
                    .metadata = EnvelopeMetadata::make(ContentKind::Message, sender.account_id,
                                                       sender.devices[0].device_id)};
  return seal_envelope(params, ByteView(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}

// Posted through alice's own session. Bob's run takes in nothing and records one message_rejected
// event, yet still acknowledges the item so it leaves his queue.
TEST_F(MessageExchangeTest, ItemSignedOutsideTheSendersLogIsRejectedAndAcknowledged) {
  auto envelope = forged_in_the_name_of(alice_account, bob_account);
  ASSERT_TRUE(envelope);
  ASSERT_TRUE(alice.ensure_session());
  const DeviceAddress to{bob_account.account_id, bob_account.devices[0].device_id};
  // No expiry (std::nullopt) and a single address.
  ASSERT_TRUE(post_envelopes(alice, std::nullopt, std::span(&to, 1), *envelope, "message"));

  auto synced = sync_inbox(bob);
  ASSERT_TRUE(synced) << synced.error().message();
  EXPECT_EQ(*synced, 0u);
  ASSERT_FALSE(bob.state().security_events.empty());
  const SecurityEvent& event = bob.state().security_events.back();
  EXPECT_EQ(event.kind, "message_rejected");
  EXPECT_EQ(event.detail,
            "A message could not be authenticated and was discarded (unknown or untrusted signer).");
  EXPECT_EQ(requests_to("POST", "/api/v1/messages/ack"), 1u);
  EXPECT_EQ(service.queued_messages(bob_account.devices[0].device_id), 0u);
}

// A relay that answers every inbox request with 200 items it made up in Alice's name:
// each run leaves one event, and no run pushes out a warning.
TEST_F(MessageExchangeTest, ForgedItemsLeaveOneEventARunAndEveryWarning) {
  // Fills the list to 500: one credential-change event at the front, then 499 rejections marked
  // "older".
  push_security_event(bob.state(), std::string(security_event::kCredentialChanged), "changed", 1);
  for (int i = 0; i < 499; ++i) push_security_event(bob.state(), "message_rejected", "older", 2);
  auto envelope = forged_in_the_name_of(alice_account, bob_account);
  ASSERT_TRUE(envelope);
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < 200; ++i) {
    items.push_back({{"message_id", "forged-" + std::to_string(i)},
                     {"sender_account", alice_account.account_id},
                     {"sender_device", alice_account.devices[0].device_id},
                     {"envelope", base64url_encode(*envelope)},
                     {"created_at", 0}});
  }
  // The relay answers every inbox fetch with the same 200 forged items and acknowledges anything
  // with "{}", so each run sees them afresh.
  testing::HostileRelay relay(server);
  relay.replace("GET", "/messages", [&items](const httplib::Request&, httplib::Response& res) {
    testing::HostileRelay::answer_with(res, items.dump(), "application/json");
  });
  relay.replace("POST", "/messages/ack", [](const httplib::Request&, httplib::Response& res) {
    testing::HostileRelay::answer_with(res, "{}", "application/json");
  });
  // Copied so the end can show forged items taught bob no contact.
  const auto contacts = bob.state().contacts;

  for (int run = 0; run < 3; ++run) {
    auto synced = sync_inbox(bob);
    ASSERT_TRUE(synced) << synced.error().message();
    EXPECT_EQ(*synced, 0u);
  }
  const auto& events = bob.state().security_events;
  // The list stays at 500 after three runs: three old rejections make room, and the
  // credential-change event stays at the front.
  ASSERT_EQ(events.size(), 500u);
  EXPECT_EQ(events.front().kind, security_event::kCredentialChanged);
  // Each of the last three entries is one run's summary of its 200 rejections.
  for (size_t i = events.size() - 3; i < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, "message_rejected");
    EXPECT_EQ(events[i].detail,
              "200 messages could not be authenticated and were discarded (the first: unknown or "
              "untrusted signer).");
  }
  // The entry just before them is still a filler, so exactly three fillers were dropped.
  EXPECT_EQ(events[events.size() - 4].detail, "older");
  EXPECT_EQ(bob.state().contacts, contacts);
}

// 2500 addresses go out as requests of 1000, 1000 and 500. Each request repeats the envelope, the
// expiry 12345 and the wake kind.
TEST_F(MessageExchangeTest, AddressesGoOutInBatchesOfAThousand) {
  ASSERT_TRUE(alice.ensure_session());
  std::vector<DeviceAddress> addresses;
  for (int i = 0; i < 2500; ++i) addresses.push_back({bob_account.account_id, *new_random_uuid()});
  const Bytes envelope = {1, 2, 3};
  auto reply = post_envelopes(alice, 12345, addresses, envelope, "message");
  ASSERT_TRUE(reply) << reply.error().message();
  std::vector<size_t> sizes;
  for (const auto& request : server.requests()) {
    if (request.method != "POST" || request.target != "/api/v1/messages") continue;
    const auto body = nlohmann::json::parse(request.body);
    sizes.push_back(body["to"].size());
    // Bytes 1, 2, 3 encode in base64url as "AQID".
    EXPECT_EQ(body["envelope"], "AQID");
    EXPECT_EQ(body["expires_at"], 12345);
    EXPECT_EQ(body["wake"], "message");
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{1000, 1000, 500}));
  // The reply carries a message_id string.
  EXPECT_TRUE((*reply)["message_id"].is_string());
}

// The bad address at index 1500 falls in the second batch (indexes 1000 to 1999). The first batch
// is accepted, the second fails with 404, and the third is never sent, giving two requests. An
// empty address list is refused before any request.
TEST_F(MessageExchangeTest, FailedBatchEndsThePostingAfterTheOnesAccepted) {
  ASSERT_TRUE(alice.ensure_session());
  std::vector<DeviceAddress> addresses(2500, {bob_account.account_id, "d"});
  addresses[1500].account_id = "no-such-account";
  auto reply = post_envelopes(alice, std::nullopt, addresses, Bytes{1}, "message");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().status(), 404);
  EXPECT_EQ(requests_to("POST", "/api/v1/messages"), 2u);
  EXPECT_EQ(post_envelopes(alice, std::nullopt, {}, Bytes{1}, "message").error().message(),
            "invalid input: no recipients");
}

}  // namespace
}  // namespace vova::client
