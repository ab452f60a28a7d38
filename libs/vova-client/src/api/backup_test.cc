// Backups: the payload's text and the envelope it is sealed in (kind, name, chunk size,
// signer and recipients).
#include "vova/client/api/backup.h"

#include <gtest/gtest.h>

#include "keystore/test_support.h"
#include "vova/client/keystore/client_checks.h"
#include "vova/client/keystore/own_keys.h"
#include "vova/client/identity/signer_directory.h"
#include "vova/envelope/open.h"

namespace vova::client {
namespace {

using testing::device;
using testing::ScratchDir;

// The empty state fixes the exact key order, and created_at is written as given, negative
// included. The filled state shows that a vault entry never reaches vault_index, and that unset
// contact fields take their defaults (null, "verified", 0).
TEST(BackupPayload, WrittenWithEveryMapAndAnEmptyVaultIndex) {
  EXPECT_EQ(std::string(to_secret_json(make_backup_payload(State{}, -3))),
            R"({"v":1,"created_at":-3,"contacts":{},"conversations":{},"vault_index":{}})");

  State state;
  state.contacts["a"].account_id = "a";
  state.contacts["a"].username = "ann";
  state.conversations["c"].id = "c";
  state.conversations["c"].members = {"a"};
  state.vault["v"].id = "v";
  EXPECT_EQ(std::string(to_secret_json(make_backup_payload(state, 5))),
            R"({"v":1,"created_at":5,"contacts":{"a":{"account_id":"a","username":"ann","display_name":null,)"
            R"("pin":null,"state":"verified","events":[],"added_at":0}},)"
            R"("conversations":{"c":{"id":"c","members":["a"],"messages":[]}},"vault_index":{}})");
}

TEST(BackupPayload, SealedAsANamedBackupInLargeChunks) {
  ScratchDir dir;
  State state;
  state.account_id = "acc";
  state.device_id = "dev";
  Client client = testing::make_client(dir.path(), device().secrets, state);

  auto sealed = seal_backup(client, {device().kem.public_key()});
  ASSERT_TRUE(sealed) << sealed.error().message();
  const Bytes& envelope = sealed->envelope;
  // The header's recipient fingerprints pick which of the client's own KEM keys opens the
  // envelope; here the device key is the only recipient, so one must match.
  auto key = own_kem_key_for(client, read_header(envelope, client.accepted_suites())->recipient_fingerprints());
  ASSERT_TRUE(key);
  // The signer resolver accepts only this device's verifying key, so opening also proves that the
  // client signed with its device key.
  auto opened = open_envelope(envelope, key->key, client.accepted_suites(),
                              resolve_single_signer(device().signing.verifying_key()));
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->metadata.kind, ContentKind::Backup);
  EXPECT_EQ(opened->metadata.name, "vova-backup");
  EXPECT_EQ(opened->metadata.sender_account, "acc");
  EXPECT_EQ(opened->header.chunk_size, kFileChunkSize);

  const std::string text(opened->plaintext.begin(), opened->plaintext.end());
  auto payload = read_json_document<BackupPayload>(text);
  ASSERT_TRUE(payload) << text;
  // payload_size must equal the opened plaintext's length.
  EXPECT_EQ(sealed->payload_size, text.size());
  // created_at comes from unix_now(), so it must be a real clock reading above this bound rather
  // than zero.
  EXPECT_GT(payload->created_at, 1700000000);
  // Rebuilding from the same state with the decoded time shows that the payload carries the
  // state's maps and nothing more.
  EXPECT_EQ(*payload, make_backup_payload(state, payload->created_at));
}

}  // namespace
}  // namespace vova::client
