/*
 * Tests fetching a message attachment end to end against a test server. The blob is downloaded to
 * a private temporary file, opened with the attachment's own key and accepted only if the device
 * named as sender signed it. The fixture registers the alice account with a phone device and opens
 * clients for two of its devices, laptop and phone; message_with seals content with a fresh key,
 * uploads it and builds a message that names the phone as sender. Refused fetches are checked to
 * leave neither the destination nor a download behind.
 */
#include "vova/client/vault/attachment_fetch.h"

#include <gtest/gtest.h>

#include <functional>

#include "api/hostile_relay.h"
#include "api/service_test_support.h"
#include "vault/test_files.h"
#include "vova/client/identity/revocation.h"
#include "vova/client/keystore/own_keys.h"
#include "vova/client/vault/account_files.h"
#include "vova/client/vault/blob_upload.h"
#include "vova/client/vault/seal_file.h"
#include "vova/envelope/seal.h"

namespace vova::client {
namespace {

namespace fs = std::filesystem;
using testing::read_file_text;
using testing::write_file;

const std::string kContent = "the attachment's bytes, more than one line\nand a second\n";

// Alice's laptop fetches what her phone attached; the blob belongs to the account, so
// either device may download it.
class AttachmentFetchTest : public testing::ServiceTest {
 protected:
  // Members initialize in declaration order, so the scratch folders exist before any client opens.
  // pushed runs push_log through the comma operator after the phone device is added and before the
  // clients open.
  AttachmentFetchTest()
      : alice(register_account("alice")),
        phone_device(add_device(alice, "phone")),
        pushed((push_log(alice), true)),
        laptop(open_client(alice, laptop_dir, 0)),
        phone(open_client(alice, phone_dir, 1)) {}

  // A one-off key's envelope of `kContent` signed by `sender`, uploaded; the message from
  // the phone that carries it as its only attachment.
  StoredMessage message_with(const Client& sender, ContentKind kind = ContentKind::File) {
    // A fresh one-off key per call; its encoded bytes go into the attachment record, so whoever
    // holds the message can open the envelope.
    auto key = HybridKemSecretKey::generate(kSuiteBase);
    const fs::path sealed = laptop_dir.path() / "sealed.vozero";
    // File content goes through seal_file; any other kind is sealed in memory with seal_object, so
    // fetch can be handed an envelope that decrypts but holds no file.
    if (kind == ContentKind::File) {
      write_file(laptop_dir.path() / "plain.txt", kContent);
      EXPECT_TRUE(seal_file(sender, laptop_dir.path() / "plain.txt", sealed, {key->public_key()},
                            kSuiteBase));
    } else {
      auto bytes = seal_object(sender, kind, {key->public_key()}, as_bytes(kContent));
      write_file(sealed, std::string(bytes->begin(), bytes->end()));
    }
    EXPECT_TRUE(laptop.ensure_session());
    auto blob = upload_blob(laptop, sealed, "attachment");
    EXPECT_TRUE(blob) << blob.error().message();

    StoredMessage message;
    message.body.id = "m";
    message.from_account = alice.account_id;
    // The phone is named as sender whoever signed, which is what the mismatch test relies on.
    message.from_device = phone_device.device_id;
    // kContent.size() is the announced plaintext size, which bounds the download.
    message.body.attachments.push_back(Attachment{blob.value_or(""),
                                                  base64url_encode_secret(key->to_bytes()),
                                                  "plain.txt",
                                                  kContent.size(),
                                                  {},
                                                  kSuiteBase});
    return message;
  }

  void revoke_phone() {
    // Revokes the phone in the log as lost, signed with the account identity key, and pushes the
    // longer log to the server.
    auto state = verify_identity_log(alice.log);
    auto revocation = issue_revocation(alice.aik, state->devices.at(phone_device.device_id),
                                       kRevocationLost, unix_now());
    ASSERT_TRUE(revocation);
    ASSERT_TRUE(append_log_entry(alice.log, alice.aik,
                                 LogEvent{LogEvent::DeviceRevoked{*revocation}}, unix_now()));
    push_log(alice);
  }

  fs::path destination() const { return out_dir.path() / "saved.txt"; }

  // The downloads left in the laptop's temporary folder.
  size_t leftover_downloads() const {
    size_t count = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(laptop_dir.path() / "tmp", ignored)) {
      // Names starting with "dl-" are those temp_path gives downloads, so a nonzero count means a
      // download outlived its fetch; a missing tmp folder counts as none.
      count += entry.path().filename().string().starts_with("dl-");
    }
    return count;
  }

  testing::ScratchDir laptop_dir;
  testing::ScratchDir phone_dir;
  testing::ScratchDir out_dir;
  testing::ServerAccount alice;
  testing::ServerDevice phone_device;
  bool pushed;
  Client laptop;
  Client phone;
};

TEST_F(AttachmentFetchTest, OpensWhatTheSendingDeviceSignedEvenAfterItWasRevoked) {
  const StoredMessage message = message_with(phone);
  auto bytes = fetch_attachment(laptop, message, 0, destination());
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_EQ(*bytes, kContent.size());
  EXPECT_EQ(read_file_text(destination()), kContent);

  // The signer directory takes every device of the log, so the phone's signature still counts
  // after its revocation.
  revoke_phone();
  fs::remove(destination());
  bytes = fetch_attachment(laptop, message, 0, destination());
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_EQ(read_file_text(destination()), kContent);
  EXPECT_EQ(leftover_downloads(), 0u);
}

TEST_F(AttachmentFetchTest, RefusesWhatAnotherDeviceOfTheSenderSigned) {
  // Signed by the laptop, while the message says the phone sent it.
  const StoredMessage message = message_with(laptop);
  auto refused = fetch_attachment(laptop, message, 0, destination());
  ASSERT_FALSE(refused);
  // The key is right, but the envelope's signer is not the device the message names.
  EXPECT_EQ(refused.error(), ClientError(EnvelopeError::unknown_signer()));
  EXPECT_FALSE(fs::exists(destination()));
  EXPECT_EQ(leftover_downloads(), 0u);
}

TEST_F(AttachmentFetchTest, RefusesAnEnvelopeThatHoldsNoFile) {
  // The envelope opens, yet its kind is Message, so fetch deletes the written destination and
  // refuses.
  const StoredMessage message = message_with(phone, ContentKind::Message);
  auto refused = fetch_attachment(laptop, message, 0, destination());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ClientError::invalid_input("unexpected content kind"));
  EXPECT_FALSE(fs::exists(destination()));
}

// The relay hands out more than the signed message announced: the download stops at the
// longest envelope of the announced size and leaves nothing behind.
TEST_F(AttachmentFetchTest, ABlobLargerThanAnnouncedStopsAndLeavesNothing) {
  const StoredMessage message = message_with(phone);
  // One byte past the longest envelope of the announced size is enough to stop the download.
  const uint64_t longest = longest_envelope_length(kContent.size(), 1);
  testing::HostileRelay relay(server);
  relay.replace("GET", "/blobs/.*/content", [longest](const httplib::Request&, httplib::Response& res) {
    testing::HostileRelay::answer_with(res, std::string(longest + 1, 'x'));
  });
  auto refused = fetch_attachment(laptop, message, 0, destination());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ClientError::invalid_input("the download is larger than its announced size"));
  EXPECT_FALSE(fs::exists(destination()));
  EXPECT_EQ(leftover_downloads(), 0u);
}

// A blob of many upload parts from a server in address mode, which hands out one address
// per part: a 200 MiB attachment comes back whole.
TEST_F(AttachmentFetchTest, AnAttachmentOfManyPartsInAddressModeComesBackWhole) {
  constexpr uint64_t kChunks = 200;
  service.set_blob_direct(true);
  const fs::path source = out_dir.path() / "large.bin";
  testing::write_large_file(source, kChunks);
  auto key = HybridKemSecretKey::generate(kSuiteBase);
  ASSERT_TRUE(key);
  const fs::path sealed = out_dir.path() / "large.vozero";
  ASSERT_TRUE(seal_file(phone, source, sealed, {key->public_key()}, kSuiteBase));
  fs::remove(source);
  ASSERT_TRUE(laptop.ensure_session());
  auto blob = upload_blob(laptop, sealed, "attachment");
  ASSERT_TRUE(blob) << blob.error().message();
  // Source and sealed copy are deleted, so the destination can only come from the downloaded blob.
  fs::remove(sealed);
  auto addresses = laptop.api().get_json("/blobs/" + *blob + "/urls");
  ASSERT_TRUE(addresses) << addresses.error().message();
  EXPECT_GT(addresses->at("urls").size(), 16U);

  StoredMessage message;
  message.body.id = "m";
  message.from_account = alice.account_id;
  message.from_device = phone_device.device_id;
  // The announced size is the full plaintext length, kChunks times kLargeChunk, which also bounds
  // the download.
  message.body.attachments.push_back(Attachment{*blob, base64url_encode_secret(key->to_bytes()),
                                                "large.bin", kChunks * testing::kLargeChunk, {},
                                                kSuiteBase});
  auto fetched = fetch_attachment(laptop, message, 0, destination());
  ASSERT_TRUE(fetched) << fetched.error().message();
  EXPECT_EQ(*fetched, kChunks * testing::kLargeChunk);
  EXPECT_TRUE(testing::holds_large_file(destination(), kChunks));
}

// Every case fetches index 1: the first two leave nothing there, and the others append a copy of
// the good attachment and alter only that copy. Suite and key errors arise after the download, so
// the final count shows those downloads were removed too.
TEST_F(AttachmentFetchTest, BadAttachmentRecords) {
  const StoredMessage good = message_with(phone);
  struct Case {
    const char* what;
    std::function<void(StoredMessage&)> change;
    std::function<bool(const ClientError&)> expected;
  };
  const Case cases[] = {
      {"index past the last", [](StoredMessage&) {},
       [](const ClientError& e) { return e == ClientError::not_found("attachment"); }},
      {"no attachments", [](StoredMessage& m) { m.body.attachments.clear(); },
       [](const ClientError& e) { return e == ClientError::not_found("attachment"); }},
      {"suite 0",
       [](StoredMessage& m) {
         m.body.attachments.push_back(m.body.attachments[0]);
         m.body.attachments[1].suite = 0;
       },
       [](const ClientError& e) { return e == ClientError(CryptoError::unsupported_suite(0)); }},
      {"suite 4",
       [](StoredMessage& m) {
         m.body.attachments.push_back(m.body.attachments[0]);
         m.body.attachments[1].suite = 4;
       },
       [](const ClientError& e) { return e == ClientError(CryptoError::unsupported_suite(4)); }},
      {"key not base64url",
       [](StoredMessage& m) {
         m.body.attachments.push_back(m.body.attachments[0]);
         // `+` is not a base64url character, so decoding fails before any key is built.
         m.body.attachments[1].key = secret_text("a+b=");
       },
       [](const ClientError& e) { return e == ClientError::invalid_input("key"); }},
      {"key of the wrong length",
       [](StoredMessage& m) {
         m.body.attachments.push_back(m.body.attachments[0]);
         // A valid encoding of the wrong length, so the failure comes from building the key, not
         // from decoding.
         m.body.attachments[1].key = secret_text("AAAA");
       },
       [](const ClientError& e) { return e.kind() == ClientErrorKind::Crypto; }},
      {"key of another suite's length",
       [](StoredMessage& m) {
         m.body.attachments.push_back(m.body.attachments[0]);
         // The base suite key under suite 3 has the wrong length for that suite.
         m.body.attachments[1].suite = 3;
       },
       [](const ClientError& e) { return e.kind() == ClientErrorKind::Crypto; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoredMessage message = good;
    c.change(message);
    auto failed = fetch_attachment(laptop, message, 1, destination());
    ASSERT_FALSE(failed);
    EXPECT_TRUE(c.expected(failed.error())) << failed.error().message();
    EXPECT_FALSE(fs::exists(destination()));
  }
  EXPECT_EQ(leftover_downloads(), 0u);
}

// Bob sends Alice a file; before she fetches it, the server hands out Bob's account under
// another identity key.
TEST_F(AttachmentFetchTest, ASenderWhoseIdentityChangedIsRefusedAfterTheDownload) {
  testing::ScratchDir bob_dir;
  testing::ServerAccount bob = register_account("bob");
  Client bob_client = open_client(bob, bob_dir);
  // Pins bob's current identity on the laptop, so a later change can be detected.
  testing::add_contact(laptop, bob);

  auto key = HybridKemSecretKey::generate(kSuiteBase);
  write_file(bob_dir.path() / "plain.txt", kContent);
  ASSERT_TRUE(seal_file(bob_client, bob_dir.path() / "plain.txt", bob_dir.path() / "sealed",
                        {key->public_key()}, kSuiteBase));
  ASSERT_TRUE(bob_client.ensure_session());
  auto blob = upload_blob(bob_client, bob_dir.path() / "sealed", "transfer");
  ASSERT_TRUE(blob) << blob.error().message();
  // Grants the alice account access to bob's blob, with a null expiry.
  ASSERT_TRUE(
      bob_client.api().post_json("/blobs/" + *blob + "/grants",
                                 {{"account_ids", {alice.account_id}}, {"expires_at", nullptr}}));
  StoredMessage message;
  message.from_account = bob.account_id;
  message.from_device = bob.devices[0].device_id;
  message.body.attachments.push_back(Attachment{*blob,
                                                base64url_encode_secret(key->to_bytes()),
                                                "plain.txt",
                                                kContent.size(),
                                                {},
                                                kSuiteBase});
  // The fetch works while Bob is who Alice pinned.
  ASSERT_TRUE(fetch_attachment(laptop, message, 0, destination()));
  fs::remove(destination());

  // A new identity key and a fresh log with one device replace bob's log on the server, so his
  // identity no longer matches what was pinned.
  bob.aik = *HybridSigningKey::generate(kSuiteBase);
  bob.log = *new_identity_log(bob.aik, bob.account_id, unix_now());
  add_device(bob);
  ASSERT_TRUE(service.replace_identity_log(bob.account_id, *encode_log_entries(bob.log)));
  // The blob downloads before the sender check, so this also shows that the refused download is
  // removed.
  auto refused = fetch_attachment(laptop, message, 0, destination());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ClientError::needs_reverification(bob.account_id));
  EXPECT_FALSE(fs::exists(destination()));
  EXPECT_EQ(leftover_downloads(), 0u);
}

}  // namespace
}  // namespace vova::client
