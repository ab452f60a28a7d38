#include "vova/client/vault/attachment_fetch.h"

#include <gtest/gtest.h>

#include <functional>

#include "api/service_test_support.h"
#include "vault/test_files.h"
#include "vova/client/identity/revocation.h"
#include "vova/client/keystore/own_keys.h"
#include "vova/client/vault/account_files.h"
#include "vova/client/vault/blob_upload.h"
#include "vova/client/vault/seal_file.h"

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
  AttachmentFetchTest()
      : alice(register_account("alice")),
        phone_device(add_device(alice, "phone")),
        pushed((push_log(alice), true)),
        laptop(open_client(alice, laptop_dir, 0)),
        phone(open_client(alice, phone_dir, 1)) {}

  // A one-off key's envelope of `kContent` signed by `sender`, uploaded; the message from
  // the phone that carries it as its only attachment.
  StoredMessage message_with(const Client& sender, ContentKind kind = ContentKind::File) {
    auto key = HybridKemSecretKey::generate(kSuiteBase);
    const fs::path sealed = laptop_dir.path() / "sealed.vozero";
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
    message.from_device = phone_device.device_id;
    message.body.attachments.push_back(Attachment{blob.value_or(""),
                                                  base64url_encode_secret(key->to_bytes()),
                                                  "plain.txt",
                                                  kContent.size(),
                                                  {},
                                                  kSuiteBase});
    return message;
  }

  void revoke_phone() {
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
  EXPECT_EQ(refused.error(), ClientError(EnvelopeError::unknown_signer()));
  EXPECT_FALSE(fs::exists(destination()));
  EXPECT_EQ(leftover_downloads(), 0u);
}

TEST_F(AttachmentFetchTest, RefusesAnEnvelopeThatHoldsNoFile) {
  const StoredMessage message = message_with(phone, ContentKind::Message);
  auto refused = fetch_attachment(laptop, message, 0, destination());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ClientError::invalid_input("unexpected content kind"));
  EXPECT_FALSE(fs::exists(destination()));
}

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
         m.body.attachments[1].key = secret_text("a+b=");
       },
       [](const ClientError& e) { return e == ClientError::invalid_input("key"); }},
      {"key of the wrong length",
       [](StoredMessage& m) {
         m.body.attachments.push_back(m.body.attachments[0]);
         m.body.attachments[1].key = secret_text("AAAA");
       },
       [](const ClientError& e) { return e.kind() == ClientErrorKind::Crypto; }},
      {"key of another suite's length",
       [](StoredMessage& m) {
         m.body.attachments.push_back(m.body.attachments[0]);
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

}  // namespace
}  // namespace vova::client
