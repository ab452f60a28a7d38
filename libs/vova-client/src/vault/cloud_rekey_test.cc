// Re-keying the cloud vault after a device joined or left, against the test server: which
// entries keep their content, which are sealed again, and which are skipped with what event.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "api/service_test_support.h"
#include "identity/hex_text.h"
#include "vault/test_files.h"
#include "vova/client/api/vault_object.h"
#include "vova/client/identity/revocation.h"
#include "vova/client/identity/signer_directory.h"
#include "vova/client/keystore/own_keys.h"
#include "vova/client/vault/blob_upload.h"
#include "vova/client/vault/cloud_meta.h"
#include "vova/client/vault/cloud_rekey.h"
#include "vova/client/vault/cloud_vault.h"
#include "vova/client/vault/seal_file.h"
#include "vova/envelope/header.h"
#include "vova/envelope/open.h"

namespace vova::client {
namespace {

namespace fs = std::filesystem;
using testing::read_file_text;
using testing::write_file;

// Headers are read directly in the tests, accepting all three suites.
const AcceptedSuites kEverySuite = {1, 2, 3};

// A view over the string's bytes; the string must outlive it.
ByteView text_bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// One account with a laptop (a manager, which runs the re-keying) and a phone.
class CloudRekeyTest : public testing::ServiceTest {
 protected:
  // Source files live outside both clients' directories, so the checks for an empty "tmp" see only
  // working files.
  fs::path file(const std::string& name, const std::string& bytes) {
    const fs::path path = outside_.path() / name;
    write_file(path, bytes);
    return path;
  }

  // A failed listing records a test failure and yields no entries.
  std::vector<VaultObject> entries() {
    auto listed = laptop_.api().get_typed("/vault");
    EXPECT_TRUE(listed);
    return listed ? *listed : std::vector<VaultObject>{};
  }

  // The entry's metadata as `client` opens it, whichever device of the account signed it.
  CloudMeta meta_of(Client& client, const VaultObject& entry) {
    // Includes revoked devices, so metadata signed by the phone still opens after revoke_phone.
    const AccountState state = *verify_identity_log(account_.log);
    const SignerDirectory every_device =
        trusted_signers(std::span(&state, 1), true, static_cast<int64_t>(unix_now()));
    auto opened = open_cloud_meta(client, entry.enc_meta, directory_lookup(every_device));
    EXPECT_TRUE(opened) << opened.error().message();
    return opened ? opened->meta : CloudMeta{};
  }

  std::string downloaded(Client& client, const std::string& id) {
    const fs::path dest = outside_.path() / ("copy-" + id);
    auto written = cloud_download(client, id, dest);
    EXPECT_TRUE(written) << written.error().message();
    return read_file_text(dest);
  }

  // Reads the stored blob straight from the test service and lists the recipients in its envelope
  // header.
  std::vector<Digest48> recipients_of_blob(const VaultObject& entry) {
    auto content = service.blob_content(entry.blob_id);
    EXPECT_TRUE(content);
    auto header = read_envelope_header(text_bytes(content.value_or("")), kEverySuite);
    return header ? header->recipient_fingerprints() : std::vector<Digest48>{};
  }

  std::vector<Digest48> recipients_of_meta(const VaultObject& entry) {
    auto header = read_envelope_header(*base64url_decode(entry.enc_meta), kEverySuite);
    return header ? header->recipient_fingerprints() : std::vector<Digest48>{};
  }

  // Collects only re-keying skip events, in the order they were recorded.
  std::vector<std::string> skip_details(const Client& client) {
    std::vector<std::string> details;
    for (const SecurityEvent& event : client.state().security_events) {
      if (event.kind == "vault_rewrap_skipped") details.push_back(event.detail);
    }
    return details;
  }

  // Revokes device index 1, the phone, as lost, then pushes the updated log to the server.
  void revoke_phone() {
    auto state = verify_identity_log(account_.log);
    const DeviceCert& cert = state->devices.at(account_.devices.at(1).device_id);
    auto revocation = issue_revocation(account_.aik, cert, kRevocationLost, unix_now());
    ASSERT_TRUE(revocation);
    ASSERT_TRUE(append_log_entry(account_.log, account_.aik,
                                 LogEvent{LogEvent::DeviceRevoked{*revocation}}, unix_now()));
    push_log(account_);
  }

  std::set<std::string> ids_of(const std::vector<VaultObject>& listed) {
    std::set<std::string> ids;
    for (const VaultObject& entry : listed) ids.insert(entry.id);
    return ids;
  }

  // A suite-1 file entry whose metadata is sealed at suite 2 for the laptop, both signed
  // by the laptop.
  void file_entry_with_strong_meta(const std::string& name) {
    // The content is sealed with the laptop's base-suite KEM key, while the metadata below uses
    // its suite-2 key.
    const std::vector<HybridKemPublicKey> laptop = {account_.devices[0].keys.kem.public_key()};
    const fs::path sealed = outside_.path() / (name + ".sealed");
    auto summary = seal_file(laptop_, file(name, "strong meta"), sealed, laptop, kSuiteBase);
    ASSERT_TRUE(summary);
    auto blob = upload_blob(laptop_, sealed, "vault");
    ASSERT_TRUE(blob);
    // A size of 11 matches the length of "strong meta".
    const std::string meta = to_json(CloudMeta{.name = name, .folder = {}, .tags = {}, .size = 11,
                                               .mime = {}, .object_id = lower_hex(summary->envelope_id)});
    auto strong = std::ranges::find(account_.devices[0].keys.key_sets, kSuiteStrong, &SuiteKeySet::suite);
    ASSERT_NE(strong, account_.devices[0].keys.key_sets.end());
    auto sealed_meta = seal_object(laptop_, ContentKind::VaultMeta, {strong->kem_public_key}, text_bytes(meta));
    ASSERT_TRUE(sealed_meta);
    ASSERT_TRUE(laptop_.api().post_json("/vault", {{"blob_id", *blob}, {"enc_meta", base64url_encode(*sealed_meta)}}));
  }

  testing::ScratchDir outside_;
  testing::ScratchDir laptop_dir_;
  testing::ScratchDir phone_dir_;
  // Built before the clients, since members initialize in declaration order and both clients open
  // from this account.
  testing::ServerAccount account_ = [this] {
    testing::ServerAccount account = register_account();
    add_device(account, "phone");
    push_log(account);
    return account;
  }();
  Client laptop_ = open_client(account_, laptop_dir_, 0);
  Client phone_ = open_client(account_, phone_dir_, 1, false);
};

// A blob of many upload parts from a server in address mode, which hands out one address
// per part: a 200 MiB item comes back whole, before and after the re-keying.
TEST_F(CloudRekeyTest, AnItemOfManyPartsInAddressModeIsRekeyedWhole) {
  // 200 chunks of testing::kLargeChunk bytes each.
  constexpr uint64_t kChunks = 200;
  service.set_blob_direct(true);
  const fs::path source = outside_.path() / "large.bin";
  testing::write_large_file(source, kChunks);
  auto id = cloud_upload(laptop_, source, "", {});
  ASSERT_TRUE(id) << id.error().message();
  const std::vector<VaultObject> listed = entries();
  ASSERT_EQ(listed.size(), 1U);
  auto addresses = laptop_.api().get_json("/blobs/" + listed[0].blob_id + "/urls");
  ASSERT_TRUE(addresses) << addresses.error().message();
  // The server handed out more than 16 part addresses.
  EXPECT_GT(addresses->at("urls").size(), 16U);

  const fs::path copy = outside_.path() / "copy.bin";
  auto written = cloud_download(phone_, *id, copy);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, kChunks * testing::kLargeChunk);
  EXPECT_TRUE(testing::holds_large_file(copy, kChunks));
  fs::remove(copy);

  // A device joins: the re-keying downloads the blob to seal it for the desk as well.
  add_device(account_, "desk");
  push_log(account_);
  testing::ScratchDir desk_dir;
  Client desk = open_client(account_, desk_dir, 2, false);
  // No prior listing, so only active signers are accepted.
  auto rekeyed = rewrap_cloud_vault(laptop_, std::nullopt);
  ASSERT_TRUE(rekeyed) << rekeyed.error().message();
  EXPECT_EQ(*rekeyed, 1U);
  written = cloud_download(desk, *id, copy);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_TRUE(testing::holds_large_file(copy, kChunks));
}

TEST_F(CloudRekeyTest, AnEmptyVaultCountsNothingAndSavesTheState) {
  // The state file is removed, so its existence afterwards proves that even an empty run saves.
  fs::remove(laptop_dir_.path() / "state.bin");
  auto count = rewrap_cloud_vault(laptop_, std::nullopt);
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(*count, 0u);
  EXPECT_TRUE(fs::exists(laptop_dir_.path() / "state.bin"));
}

TEST_F(CloudRekeyTest, AnApprovedDeviceOpensEveryEntryWhichKeepsItsObjectId) {
  ASSERT_TRUE(cloud_upload(laptop_, file("a.txt", "from the laptop"), "", {}));
  ASSERT_TRUE(cloud_upload(phone_, file("b.txt", "from the phone"), "", {}));
  const std::vector<VaultObject> before = entries();
  add_device(account_, "desk");
  push_log(account_);
  testing::ScratchDir desk_dir;
  Client desk = open_client(account_, desk_dir, 2, false);
  // Before re-keying, the new desk is no recipient and cannot download.
  EXPECT_FALSE(cloud_download(desk, before[0].id, outside_.path() / "too-early"));

  auto count = rewrap_cloud_vault(laptop_, std::nullopt);
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(*count, 2u);
  const std::vector<VaultObject> after = entries();
  ASSERT_EQ(after.size(), 2u);
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].id, before[i].id);
    // Every entry keeps its id but gets a new blob.
    EXPECT_NE(after[i].blob_id, before[i].blob_id);
    // No signer was revoked, so the content keeps its object id.
    EXPECT_EQ(meta_of(desk, after[i]).object_id, meta_of(laptop_, before[i]).object_id);
  }
  EXPECT_EQ(downloaded(desk, after[0].id), "from the laptop");
  EXPECT_EQ(downloaded(desk, after[1].id), "from the phone");
  EXPECT_TRUE(skip_details(laptop_).empty());
  // Both working files of every entry were removed.
  EXPECT_TRUE(fs::is_empty(laptop_dir_.path() / "tmp"));
}

TEST_F(CloudRekeyTest, RevokingASignerSealsItsEntriesAgainForTheRemainingDevices) {
  ASSERT_TRUE(cloud_upload(laptop_, file("a.txt", "from the laptop"), "", {}));
  ASSERT_TRUE(cloud_upload(phone_, file("b.txt", "from the phone"), "", {}));
  const std::vector<VaultObject> before = entries();
  revoke_phone();

  // The entries listed before the revocation may still be signed by the phone, so they are checked
  // against all devices.
  auto count = rewrap_cloud_vault(laptop_, ids_of(before));
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(*count, 2u);
  const std::vector<VaultObject> after = entries();
  ASSERT_EQ(after.size(), 2u);
  // The laptop-signed entry keeps its content and object id.
  EXPECT_EQ(meta_of(laptop_, after[0]).object_id, meta_of(laptop_, before[0]).object_id);
  // The phone-signed entry is sealed again here, so it gets a new object id.
  EXPECT_NE(meta_of(laptop_, after[1]).object_id, meta_of(laptop_, before[1]).object_id);

  const Digest48 phone = account_.devices[1].keys.kem.public_key().fingerprint();
  const Digest48 laptop = account_.devices[0].keys.kem.public_key().fingerprint();
  for (const VaultObject& entry : after) {
    // With the phone revoked, only the laptop remains a recipient of both content and metadata.
    EXPECT_EQ(recipients_of_blob(entry), std::vector<Digest48>{laptop});
    EXPECT_EQ(recipients_of_meta(entry), std::vector<Digest48>{laptop});
  }
  EXPECT_EQ(downloaded(laptop_, after[0].id), "from the laptop");
  EXPECT_EQ(downloaded(laptop_, after[1].id), "from the phone");

  // The phone's content is now the laptop's own envelope.
  const std::string content = *service.blob_content(after[1].blob_id);
  // Opening succeeds with the laptop as the only accepted signer, which shows the laptop signed
  // the new content.
  auto opened = open_envelope(text_bytes(content), account_.devices[0].keys.kem, kEverySuite,
                              resolve_single_signer(account_.devices[0].keys.signing.verifying_key()));
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->metadata.sender_device, account_.devices[0].device_id);
  EXPECT_EQ(opened->metadata.name, "b.txt");
  EXPECT_TRUE(fs::is_empty(laptop_dir_.path() / "tmp"));
}

// One vault holding an entry of each kind the run cannot handle, between ones it can.
TEST_F(CloudRekeyTest, EntriesItCannotHandleAreSkippedWithTheirEventAndTheRestRekeyed) {
  // Entry 0: re-keyed normally.
  ASSERT_TRUE(cloud_upload(laptop_, file("good.txt", "good"), "", {}));
  // Metadata sealed for the phone alone: not this device's business.
  auto blob = upload_blob(phone_, file("own.txt", "phone only"), "vault");
  ASSERT_TRUE(blob);
  const std::string own = to_json(CloudMeta{.name = "own.txt", .folder = {}, .tags = {}, .mime = {}, .object_id = "00"});
  auto sealed = seal_object(phone_, ContentKind::VaultMeta, {account_.devices[1].keys.kem.public_key()},
                            text_bytes(own));
  ASSERT_TRUE(sealed);
  ASSERT_TRUE(phone_.api().post_json("/vault", {{"blob_id", *blob}, {"enc_meta", base64url_encode(*sealed)}}));
  // Metadata naming other content than its blob holds.
  ASSERT_TRUE(cloud_upload(laptop_, file("x.txt", "x"), "", {}));
  ASSERT_TRUE(cloud_upload(laptop_, file("y.txt", "y"), "", {}));
  std::vector<VaultObject> listed = entries();
  // Entry 2, x.txt, now points at y.txt's blob, so its content fails verification against its
  // metadata.
  ASSERT_TRUE(laptop_.api().put_json("/vault/" + listed[2].id,
                                     {{"blob_id", listed[3].blob_id}, {"enc_meta", listed[2].enc_meta}}));
  // Filed by the phone after the revocation listed the vault.
  ASSERT_TRUE(cloud_upload(phone_, file("late.txt", "late"), "", {}));
  revoke_phone();

  auto count = rewrap_cloud_vault(laptop_, ids_of(listed));
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(*count, 2u);  // good.txt and y.txt
  // Events follow entry order: x.txt's failed verification, then late.txt's failed authentication;
  // own.txt leaves none.
  EXPECT_EQ(skip_details(laptop_),
            (std::vector<std::string>{"Cloud vault item \"x.txt\" failed verification during re-keying.",
                                      "A cloud vault entry failed authentication during re-keying."}));
  const std::vector<VaultObject> after = entries();
  EXPECT_NE(after[0].blob_id, listed[0].blob_id);
  EXPECT_EQ(after[1].blob_id, listed[1].blob_id);
  // y.txt is the second entry re-keyed, so it gets a new blob.
  EXPECT_NE(after[3].blob_id, listed[3].blob_id);
  EXPECT_TRUE(fs::is_empty(laptop_dir_.path() / "tmp"));
}

// Asking for the own devices of one suite can fail while the rest of the run goes on; an
// entry whose metadata is of that suite is then skipped, not the end of the run.
TEST_F(CloudRekeyTest, MetadataOfASuiteWithoutRecipientsIsSkippedWithItsEvent) {
  // Its content is suite 1, but its metadata is suite 2.
  file_entry_with_strong_meta("strong.txt");
  ASSERT_TRUE(cloud_upload(laptop_, file("after.txt", "after"), "", {}));
  ASSERT_TRUE(laptop_.ensure_session());
  // The run asks for the own log once per suite, then once for its signers: the second
  // answer (the suite-2 devices) fails.
  int log_requests = 0;
  server.on_handled([&](const httplib::Request& req, httplib::Response& res) {
    // The second log request belongs to the suite-2 lookup, so recipient_table leaves that suite
    // out.
    if (req.method == "GET" && req.path.ends_with("/identity-log") && ++log_requests == 2) {
      test_server::reply_error(res, 503, "busy");
    }
  });

  auto count = rewrap_cloud_vault(laptop_, std::nullopt);
  // The handler is cleared so later requests are answered normally.
  server.on_handled({});
  ASSERT_TRUE(count) << count.error().message();
  // Only after.txt is re-keyed: strong.txt's content has recipients, but its kept metadata's suite
  // has none.
  EXPECT_EQ(*count, 1u);
  EXPECT_EQ(skip_details(laptop_),
            std::vector<std::string>{
                "Cloud vault item \"strong.txt\" could not be re-keyed: no active device supports its strong level."});
  EXPECT_TRUE(fs::is_empty(laptop_dir_.path() / "tmp"));
}

}  // namespace
}  // namespace vova::client
