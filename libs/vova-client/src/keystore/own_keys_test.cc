/*
 * Tests the keystore's own-key helpers on a client built from sample device secrets with fixed
 * ids. One test seals in each suite and opens with the key own_kem_key_for finds, checking the
 * sender fields in the metadata. Another fills every kind of key and shows the search order,
 * including how a damaged channel entry stops the search. A last test checks that upserting a
 * group conversation replaces its members but keeps its messages.
 */
#include "vova/client/keystore/own_keys.h"

#include <gtest/gtest.h>

#include "identity/hex_text.h"
#include "keystore/test_support.h"
#include "vova/client/common/base64.h"
#include "vova/client/keystore/client_checks.h"
#include "vova/envelope/open.h"

namespace vova::client::own_keys_test {
namespace {

using testing::device;
using testing::ScratchDir;

// Fixed ids, so the sender fields in opened metadata can be compared with them.
State account_state() {
  State state;
  state.account_id = "6f1c1e0e-3c51-4c6c-9d1e-1f0e5d3a2b11";
  state.device_id = "0c2d7b55-8a8e-4f2e-bb54-3d7e1a9f0a42";
  return state;
}

HybridKemSecretKey fresh_key(SuiteId suite) { return *HybridKemSecretKey::generate(suite); }

// Secret keys are stored as base64url text of their bytes, the same form the secrets use.
SecretText seed_text(const HybridKemSecretKey& key) { return base64url_encode_secret(key.to_bytes()); }

class OwnKeysTest : public ::testing::Test {
 protected:
  ScratchDir dir_;
  // dir_ is declared first, so the folder exists before client_ is built in it.
  Client client_ = testing::make_client(dir_.path(), device().secrets, account_state());
};

TEST_F(OwnKeysTest, SealedObjectsOpenWithTheKeyTheyNameAndCarryTheSender) {
  for (SuiteId suite : {kSuiteBase, kSuiteStrong, kSuiteUltra}) {
    auto own = device_keys_for_suite(client_.secrets(), suite);
    // A stranger's key comes before the device's own key, so finding the right key relies on the
    // fingerprint match and not on position.
    const std::vector<HybridKemPublicKey> recipients = {fresh_key(suite).public_key(), own->kem.public_key()};
    auto sealed = seal_object(client_, ContentKind::Provisioning, recipients, as_bytes("payload"));
    ASSERT_TRUE(sealed) << sealed.error().message();

    auto header = read_header(*sealed, client_.accepted_suites());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->prefix.suite, suite);
    auto key = own_kem_key_for(client_, header->recipient_fingerprints());
    ASSERT_TRUE(key) << key.error().message();
    // The match comes from the device keys, so no prekey entry is named.
    EXPECT_EQ(key->prekey_entry, std::nullopt);
    const HybridVerifyingKey signer = own->signing.verifying_key();
    auto opened = open_envelope(*sealed, key->key, client_.accepted_suites(),
                                [&](const Digest48&) { return std::optional(signer); });
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(Bytes(opened->plaintext.begin(), opened->plaintext.end()), Bytes(as_bytes("payload").begin(), as_bytes("payload").end()));
    EXPECT_EQ(opened->metadata.kind, ContentKind::Provisioning);
    EXPECT_EQ(opened->metadata.sender_account, account_state().account_id);
    EXPECT_EQ(opened->metadata.sender_device, account_state().device_id);
    // This only checks that created_at was taken from the clock, not left at zero.
    EXPECT_GT(opened->metadata.created_at, 1700000000u);
  }
  // Sealing in a suite this device holds no keys for fails.
  client_.secrets().suite_keys.clear();
  EXPECT_EQ(seal_object(client_, ContentKind::Backup, {fresh_key(kSuiteStrong).public_key()}, {}).error(),
            ClientError::invalid_input("this device has no strong keys"));
  EXPECT_EQ(seal_object(client_, ContentKind::Backup, {}, {}).error().kind(), ClientErrorKind::Envelope);
}

TEST_F(OwnKeysTest, SearchOrderOverEveryKindOfKey) {
  const HybridKemSecretKey prekey = fresh_key(kSuiteStrong);
  const HybridKemSecretKey channel = fresh_key(kSuiteBase);
  const HybridKemSecretKey old = fresh_key(kSuiteBase);
  const std::string prekey_entry = lower_hex(prekey.public_key().fingerprint());
  Secrets& secrets = client_.secrets();
  // The prekey is filed under the hex of its fingerprint, which is how own_kem_key_for looks it
  // up.
  secrets.prekeys[prekey_entry] = PrekeySecret(kOneTimePrekey, 2, 1, seed_text(prekey), 0);
  secrets.channel_keys.emplace_back(secret_text("g"), 1, 1, seed_text(channel));
  secrets.old_device_kem.push_back(seed_text(old));

  const Digest48 stranger = fresh_key(kSuiteBase).public_key().fingerprint();
  // The stranger comes first, so the search has to go through every recipient fingerprint to find
  // the prekey.
  auto found = own_kem_key_for(client_, {stranger, prekey.public_key().fingerprint()});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->prekey_entry, prekey_entry);
  EXPECT_EQ(found->key.public_key(), prekey.public_key());
  // Channel and old device keys are found by decoding and comparing, and they name no prekey
  // entry.
  for (const HybridKemSecretKey* key : {&channel, &old}) {
    auto hit = own_kem_key_for(client_, {stranger, key->public_key().fingerprint()});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->key.public_key(), key->public_key());
    EXPECT_EQ(hit->prekey_entry, std::nullopt);
  }
  EXPECT_EQ(own_kem_key_for(client_, {stranger}).error(), ClientError(EnvelopeError::not_recipient()));

  // A damaged entry ends the search even when a later one would match.
  secrets.channel_keys.front().seed = secret_text("*");
  EXPECT_EQ(own_kem_key_for(client_, {old.public_key().fingerprint()}).error(), ClientError::locked());
  // Suite 9 is outside the accepted range, so the search stops before the seed is decoded.
  secrets.channel_keys.front().suite = 9;
  EXPECT_EQ(own_kem_key_for(client_, {old.public_key().fingerprint()}).error(),
            ClientError(CryptoError::unsupported_suite(9)));
  // Device keys come first, so they still match.
  auto device_key = device_keys_for_suite(secrets, kSuiteUltra);
  EXPECT_TRUE(own_kem_key_for(client_, {device_key->kem.public_key().fingerprint()}));
}

// The second upsert replaces the member list but keeps the one message added in between.
TEST_F(OwnKeysTest, UpsertGroupConversation) {
  GroupMeta group;
  group.id = "00112233445566778899aabbccddeeff";
  group.members = {"a", "b"};
  upsert_group_conversation(client_, group);
  ASSERT_EQ(client_.state().conversations.count(group.id), 1u);
  client_.state().conversations[group.id].messages.emplace_back();
  group.members = {"a", "c", "d"};
  upsert_group_conversation(client_, group);
  const Conversation& conversation = client_.state().conversations.at(group.id);
  EXPECT_EQ(conversation.id, group.id);
  EXPECT_EQ(conversation.members, group.members);
  EXPECT_EQ(conversation.messages.size(), 1u);
}

}  // namespace
}  // namespace vova::client::own_keys_test
