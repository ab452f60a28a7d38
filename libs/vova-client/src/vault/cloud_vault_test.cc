/*
 * Tests the cloud vault against the test service, using one account with two devices: laptop_
 * opens device 0 and phone_ opens device 1, each in its own scratch folder. Source files and
 * destinations live in a separate folder outside both accounts. The tests cover a round trip
 * between devices, hiding of metadata signed by a revoked device, skipping of entries this device
 * cannot open, mismatched blobs, broken-off downloads, files that change during upload, refusals
 * before upload, and backups opened with the recovery secret.
 */
#include <gtest/gtest.h>

#include <string>

#include "api/service_test_support.h"
#include "vault/sealing_upload.h"
#include "vault/test_files.h"
#include "vova/client/api/backup.h"
#include "vova/client/identity/revocation.h"
#include "vova/client/identity/signer_directory.h"
#include "vova/client/keystore/client_checks.h"
#include "vova/client/keystore/own_keys.h"
#include "vova/client/vault/blob_upload.h"
#include "vova/client/recovery/recovery.h"
#include "vova/client/vault/cloud_vault.h"
#include "vova/envelope/open.h"

namespace vova::client {
namespace {

namespace fs = std::filesystem;
using testing::read_file_text;
using testing::write_file;

// One account with two devices, each with its own unlocked client.
class CloudVaultTest : public testing::ServiceTest {
 protected:
  // The account gains a second device named "phone"; push_log runs before any client opens, so
  // both devices are pushed first.
  testing::ServerAccount two_device_account() {
    testing::ServerAccount account = register_account();
    add_device(account, "phone");
    push_log(account);
    return account;
  }

  // Files are written under outside_, never in an account folder, so the account-folder refusal
  // does not touch them.
  fs::path file(const std::string& name, const std::string& bytes) {
    const fs::path path = outside_.path() / name;
    write_file(path, bytes);
    return path;
  }

  // The revocation targets devices[1], the phone, with reason lost. It is signed with the
  // account's aik, appended to the log as a DeviceRevoked event and pushed.
  void revoke_second_device() {
    auto state = verify_identity_log(account_.log);
    const DeviceCert& cert = state->devices.at(account_.devices.at(1).device_id);
    auto revocation = issue_revocation(account_.aik, cert, kRevocationLost, unix_now());
    ASSERT_TRUE(revocation);
    ASSERT_TRUE(append_log_entry(account_.log, account_.aik,
                                 LogEvent{LogEvent::DeviceRevoked{*revocation}}, unix_now()));
    push_log(account_);
  }

  // Transfers go through pipes: nothing of them is ever left in the account's tmp folder.
  static bool nothing_in_tmp(const Client& client) {
    // A missing tmp folder and an empty one both pass.
    const fs::path tmp = client.account_dir() / "tmp";
    return !fs::exists(tmp) || fs::is_empty(tmp);
  }

  size_t events_of_kind(const Client& client, std::string_view kind) {
    const auto& events = client.state().security_events;
    return std::count_if(events.begin(), events.end(), [&](const SecurityEvent& e) { return e.kind == kind; });
  }

  testing::ScratchDir outside_;
  testing::ScratchDir laptop_dir_;
  testing::ScratchDir phone_dir_;
  // account_ is declared after the scratch folders and before both clients, so it is registered
  // before they open, and the clients open after their folders exist.
  testing::ServerAccount account_ = two_device_account();
  Client laptop_ = open_client(account_, laptop_dir_, 0);
  Client phone_ = open_client(account_, phone_dir_, 1, false);
};

TEST_F(CloudVaultTest, AFileUploadedOnOneDeviceIsListedAndDownloadedOnTheOther) {
  const std::string bytes = "the report, twice over: the report";
  auto id = cloud_upload(laptop_, file("report.pdf", bytes), "/work/2026/", {"q1", "draft"});
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_TRUE(laptop_.state().pending_uploads.empty());
  EXPECT_TRUE(nothing_in_tmp(laptop_));

  auto rows = cloud_list(phone_);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 1u);
  const nlohmann::json& row = rows->at(0);
  EXPECT_EQ(row.at("id"), *id);
  EXPECT_EQ(row.at("name"), "report.pdf");
  // The "/work/2026/" given at upload comes back without its outer slashes.
  EXPECT_EQ(row.at("folder"), "work/2026");
  EXPECT_EQ(row.at("tags"), nlohmann::json({"q1", "draft"}));
  EXPECT_EQ(row.at("size"), bytes.size());
  // The stored blob is the sealed envelope, so it is larger than the plaintext.
  EXPECT_GT(row.at("stored_size").get<int64_t>(), static_cast<int64_t>(bytes.size()));

  const fs::path dest = outside_.path() / "copy.pdf";
  auto written = cloud_download(phone_, *id, dest);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, bytes.size());
  EXPECT_EQ(read_file_text(dest), bytes);
  EXPECT_TRUE(nothing_in_tmp(phone_));

  ASSERT_TRUE(cloud_delete(phone_, *id));
  // The deletion made on the phone is seen by the laptop's next listing.
  EXPECT_EQ(cloud_list(laptop_)->size(), 0u);
}

TEST_F(CloudVaultTest, MetadataSignedByARevokedDeviceIsHiddenWithAnEvent) {
  ASSERT_TRUE(cloud_upload(laptop_, file("kept.txt", "kept"), "", {}));
  ASSERT_TRUE(cloud_upload(phone_, file("dropped.txt", "dropped"), "", {}));
  // The phone's entry was signed by the phone, so revoking it afterwards turns that entry's
  // metadata into a failed authentication on the laptop.
  revoke_second_device();

  auto rows = cloud_list(laptop_);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->at(0).at("name"), "kept.txt");
  EXPECT_EQ(events_of_kind(laptop_, "vault_meta_rejected"), 1u);
}

TEST_F(CloudVaultTest, AnEntrySealedOnlyForAnotherDeviceIsLeftOutSilently) {
  ASSERT_TRUE(cloud_upload(laptop_, file("shared.txt", "shared"), "", {}));
  auto blob = upload_blob(phone_, file("own.txt", "phone only"), "vault");
  ASSERT_TRUE(blob);
  // The entry is built by hand: the metadata is sealed only for the phone's KEM key and posted
  // directly, bypassing cloud_upload's recipient list.
  const std::string meta = to_json(CloudMeta{.name = "own.txt", .folder = {}, .tags = {}, .mime = {}, .object_id = "00"});
  auto sealed = seal_object(phone_, ContentKind::VaultMeta, {account_.devices[1].keys.kem.public_key()},
                            ByteView(reinterpret_cast<const uint8_t*>(meta.data()), meta.size()));
  ASSERT_TRUE(sealed);
  ASSERT_TRUE(phone_.api().post_json("/vault", {{"blob_id", *blob}, {"enc_meta", base64url_encode(*sealed)}}));

  auto rows = cloud_list(laptop_);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->at(0).at("name"), "shared.txt");
  // Not being a recipient is skipped without an event, while the phone still sees both entries.
  EXPECT_EQ(events_of_kind(laptop_, "vault_meta_rejected"), 0u);
  EXPECT_EQ(cloud_list(phone_)->size(), 2u);
}

TEST_F(CloudVaultTest, ContentOfAnotherEntryLeavesTheDestinationUntouched) {
  auto first = cloud_upload(laptop_, file("a.txt", "first"), "", {});
  // Large enough that its download still runs when the opening refuses its header.
  auto second = cloud_upload(laptop_, file("b.txt", std::string(12 << 20, 's')), "", {});
  ASSERT_TRUE(first && second);
  // A server that serves the second entry's blob under the first entry's metadata.
  auto entries = laptop_.api().get_typed("/vault");
  ASSERT_TRUE(entries);
  // The first entry now points at the second entry's blob but keeps its own metadata.
  ASSERT_TRUE(laptop_.api().put_json("/vault/" + (*entries)[0].id,
                                     {{"blob_id", (*entries)[1].blob_id}, {"enc_meta", (*entries)[0].enc_meta}}));

  const fs::path dest = file("dest.txt", "keep me");
  auto written = cloud_download(laptop_, *first, dest);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "invalid input: vault content does not match its metadata");
  // The refusal leaves the existing destination with its old bytes.
  EXPECT_EQ(read_file_text(dest), "keep me");
}

// The content is opened while it downloads: a download that breaks off after much of the
// envelope has arrived fails as the download and leaves the destination as it was, and
// nothing of it in tmp.
TEST_F(CloudVaultTest, ADownloadThatBreaksOffIsThatFailureAndWritesNothing) {
  auto id = cloud_upload(laptop_, file("a.txt", std::string(300000, 'c')), "", {});
  ASSERT_TRUE(id);
  service.set_blob_direct(true);
  // The second part URL names a blob the store doesn't have, so the download fails partway with a
  // 404.
  service.force_blob_urls(nlohmann::json{server.origin() + "/blob-store/{blob}/parts/0",
                                         server.origin() + "/blob-store/no-such-blob/parts/0"});
  const fs::path dest = file("dest.txt", "keep me");
  auto written = cloud_download(laptop_, *id, dest);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), ClientErrorKind::Server);
  EXPECT_EQ(written.error().message(), ClientError::server(404, "download_failed").message());
  EXPECT_EQ(read_file_text(dest), "keep me");
  // No partial or temp file is left beside the destination.
  EXPECT_EQ(testing::names_in(outside_.path()), (std::vector<std::string>{"a.txt", "dest.txt"}));
  EXPECT_TRUE(nothing_in_tmp(laptop_));
}

// The envelope is announced with the length the file had when sealing began; a file that
// grew or shrank since must not be completed as a blob of other bytes than announced.
TEST_F(CloudVaultTest, AFileThatChangesSizeWhileItIsUploadedIsNotCompleted) {
  auto recipients = laptop_.recipient_devices({}, kSuiteBase);
  ASSERT_TRUE(recipients);
  // Two cases from a 2 MiB source: growing it to 3 MiB plus 5 bytes, and shrinking it to "short".
  for (const std::string& changed : {std::string(3 * 1048576 + 5, 'g'), std::string("short")}) {
    const fs::path source = file("log.txt", std::string(2 * 1048576, 'f'));
    auto seal = FileSeal::prepare(laptop_, source, *recipients, kSuiteBase);
    ASSERT_TRUE(seal);
    // The source changes after prepare has read its length and before the upload runs.
    write_file(source, changed);
    auto uploaded = seal_and_upload(laptop_, *seal, "vault");
    ASSERT_FALSE(uploaded) << changed.size();
    EXPECT_EQ(uploaded.error().message(), "invalid input: the file changed while it was being uploaded");
    // The blob was made and stays unfinished, as after any failed upload.
    EXPECT_EQ(laptop_.state().pending_uploads.count(source.string()), 1u);
  }
}

TEST_F(CloudVaultTest, RefusalsComeBeforeAnyUpload) {
  // A 100-byte quota against a 1000-byte file is refused with status 507.
  service.set_vault_quota(100);
  auto full = cloud_upload(laptop_, file("big.bin", std::string(1000, 'b')), "", {});
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().status(), 507);

  // A file inside the laptop's account folder is refused even though it exists and is readable.
  const fs::path inside = laptop_dir_.path() / "tmp" / "view" / "copy.txt";
  fs::create_directories(inside.parent_path());
  write_file(inside, "view copy");
  auto refused = cloud_upload(laptop_, inside, "", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "invalid input: this file was shared with saving disabled");

  auto no_key = backup_create(laptop_);
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().message(), "invalid input: no recovery key configured");
}

TEST_F(CloudVaultTest, ABackupOpensWithTheRecoverySecretAlone) {
  auto secret = new_recovery_secret();
  ASSERT_TRUE(secret);
  auto backup_key = backup_kem_keypair(*secret, 1);
  ASSERT_TRUE(backup_key);
  // Only the public half is recorded, as base64url, which is what backup_create reads from the
  // state.
  laptop_.state().recovery_backup_pk = base64url_encode(backup_key->public_key().to_bytes());
  // The contact gives the backup payload something to check once it is opened.
  Contact& carol = laptop_.state().contacts["c"];
  carol.account_id = "c";
  carol.username = "carol";

  auto id = backup_create(laptop_);
  ASSERT_TRUE(id) << id.error().message();
  auto entries = laptop_.api().get_typed("/vault");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  auto content = service.blob_content(entries->at(0).blob_id);
  ASSERT_TRUE(content);
  const Bytes envelope(content->begin(), content->end());

  // Only the key derived from the recovery secret, and the device's public signing key.
  auto restored_key = backup_kem_keypair(*secret, 1);
  // The envelope is opened with the restored keypair and only device 0's verifying key, with no
  // account state involved.
  auto opened = open_envelope(envelope, *restored_key, laptop_.accepted_suites(),
                              resolve_single_signer(account_.devices[0].keys.signing.verifying_key()));
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->metadata.kind, ContentKind::Backup);
  auto payload = read_json_document<BackupPayload>(
      std::string_view(reinterpret_cast<const char*>(opened->plaintext.data()), opened->plaintext.size()));
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->contacts.at("c").username, "carol");

  auto rows = cloud_list(laptop_);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->at(0).at("folder"), ".vozero-backups");
  EXPECT_EQ(rows->at(0).at("tags"), nlohmann::json({"backup"}));
  // The listed size equals the plaintext of the opened backup payload.
  EXPECT_EQ(rows->at(0).at("size"), opened->plaintext.size());
}

}  // namespace
}  // namespace vova::client
