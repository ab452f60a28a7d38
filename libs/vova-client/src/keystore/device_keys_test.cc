/*
 * Checks the device-key helpers against the keys that testing::device() generates: which suites a
 * device holds, how each suite's signing and KEM keys are found, and how undecodable or mis-sized
 * seeds map to errors. The account identity key cases pin which suite a seed length and a stored
 * suite select. The fixture tests build a client over a scratch folder and reopen the account from
 * disk, so they check that channel-key rotation and the default suite are written, not only
 * changed in memory.
 */
#include "vova/client/keystore/device_keys.h"

#include <gtest/gtest.h>

#include "keystore/test_support.h"
#include "vova/client/common/base64.h"
#include "vova/client/keystore/state_file.h"

namespace vova::client {
namespace {

using testing::device;
using testing::fast_protector;
using testing::ScratchDir;

TEST(DeviceKeys, NewDeviceHoldsThreeSuites) {
  const NewDeviceKeys& keys = device();
  // Suite 1 comes from device_sig and device_kem, and suites 2 and 3 come from suite_keys.
  EXPECT_EQ(held_suites(keys.secrets), (std::vector<SuiteId>{1, 2, 3}));
  EXPECT_TRUE(keys.secrets.old_device_kem.empty());
  EXPECT_FALSE(keys.secrets.aik);
  // key_sets lists only suites 2 and 3, with suite 2 at index 0 and suite 3 at index 1, which is
  // why the loop reads index suite - 2.
  ASSERT_EQ(keys.key_sets.size(), 2u);
  for (SuiteId suite : {kSuiteBase, kSuiteStrong, kSuiteUltra}) {
    auto held = device_keys_for_suite(keys.secrets, suite);
    ASSERT_TRUE(held) << suite;
    EXPECT_EQ(held->signing.suite(), suite);
    if (suite == kSuiteBase) {
      EXPECT_EQ(held->signing.verifying_key(), keys.signing.verifying_key());
      EXPECT_EQ(held->kem.public_key(), keys.kem.public_key());
    } else {
      EXPECT_EQ(keys.key_sets[suite - 2], (SuiteKeySet{held->signing.verifying_key(), held->kem.public_key()}));
    }
  }
  auto sets = own_key_sets(keys.secrets);
  ASSERT_TRUE(sets);
  // own_key_sets returns the encoded form, so decoding it must give back the same two sets.
  EXPECT_EQ(decode_suite_key_sets(*sets), keys.key_sets);

  auto other = generate_device_secrets();
  ASSERT_TRUE(other);
  // A second generation gives different seeds, so the keys are not fixed values.
  EXPECT_NE(other->secrets.device_sig, keys.secrets.device_sig);
  EXPECT_NE(other->secrets.suite_keys[1].kem, keys.secrets.suite_keys[1].kem);
}

TEST(DeviceKeys, HeldSuitesAndMissingKeys) {
  Secrets secrets = device().secrets;
  secrets.suite_keys.clear();
  // With suite_keys empty only suite 1 is held, and own_key_sets encodes an empty list, so suite 1
  // never appears in the key sets.
  EXPECT_EQ(held_suites(secrets), std::vector<SuiteId>{1});
  EXPECT_EQ(*own_key_sets(secrets), *encode_suite_key_sets({}));
  EXPECT_EQ(device_keys_for_suite(secrets, 3).error(), ClientError::invalid_input("this device has no ultra keys"));
  EXPECT_EQ(device_keys_for_suite(secrets, 7).error(), ClientError::invalid_input("this device has no unknown keys"));

  secrets.suite_keys.emplace_back(0, secret_text("a"), secret_text("b"));
  secrets.suite_keys.emplace_back(4, secret_text("a"), secret_text("b"));
  secrets.suite_keys.emplace_back(1, secret_text("a"), secret_text("b"));
  // Entries at suites 0 and 4 are not listed, but a suite_keys entry at suite 1 is listed after
  // the built-in suite 1, so duplicates are not removed.
  EXPECT_EQ(held_suites(secrets), (std::vector<SuiteId>{1, 1}));
  // Suite 1 never consults suite_keys.
  EXPECT_TRUE(device_keys_for_suite(secrets, 1));
}

TEST(DeviceKeys, UndecodableSeeds) {
  Secrets secrets = device().secrets;
  // Text that is not base64url gives locked, while text that decodes to a wrong length (63 bytes
  // for the signing seed, 160 for the KEM secret) gives a Crypto malformed error.
  secrets.device_sig = secret_text("not base64!");
  EXPECT_EQ(device_signing_key(secrets).error(), ClientError::locked());
  secrets.device_sig = base64url_encode_secret(Bytes(63));
  EXPECT_EQ(device_signing_key(secrets).error(),
            ClientError(CryptoError::malformed("hybrid signing seed length")));
  secrets.device_kem = base64url_encode_secret(Bytes(160));
  EXPECT_EQ(device_kem_secret(secrets).error(),
            ClientError(CryptoError::malformed("hybrid KEM secret length")));
  secrets = device().secrets;
  // suite_keys[0] holds suite 2, so spoiling its KEM text makes only the suite-2 lookup fail, as
  // locked.
  secrets.suite_keys[0].kem = secret_text("=");
  EXPECT_EQ(device_keys_for_suite(secrets, 2).error(), ClientError::locked());
}

TEST(DeviceKeys, AccountIdentityKey) {
  Secrets secrets;
  // With no aik at all the device is not a manager, and aik text that does not decode is locked.
  EXPECT_EQ(aik_signing_key(secrets).error(), ClientError::not_manager());
  secrets.aik = secret_text("***");
  EXPECT_EQ(aik_signing_key(secrets).error(), ClientError::locked());
  struct Case {
    size_t seed_size;
    uint16_t stored_suite;
    SuiteId suite;  // 0: refused
  };
  // With stored suite 0 the seed length picks the suite: 160 bytes gives 3 and 64 gives 1. A
  // stored suite must agree with the length, so 64 bytes at suite 3 is refused, as is suite 4.
  const Case cases[] = {{160, 0, 3}, {64, 0, 1}, {64, 2, 2}, {160, 3, 3}, {64, 4, 0}, {64, 3, 0}};
  for (const Case& c : cases) {
    secrets.aik = base64url_encode_secret(Bytes(c.seed_size, 7));
    secrets.aik_suite = c.stored_suite;
    auto key = aik_signing_key(secrets);
    if (c.suite == 0) {
      ASSERT_FALSE(key);
      EXPECT_EQ(key.error().kind(), ClientErrorKind::Crypto);
    } else {
      ASSERT_TRUE(key) << c.seed_size << "/" << c.stored_suite;
      EXPECT_EQ(key->suite(), c.suite);
    }
  }
  // Suite 9 is refused as unsupported even with a 64-byte seed, a length suites 1 and 2 accept.
  EXPECT_EQ(signing_key_from_seed(Bytes(64), 9).error(), ClientError(CryptoError::unsupported_suite(9)));
}

class DeviceKeysClientTest : public ::testing::Test {
 protected:
  ScratchDir dir_;
  // Each test gets a fresh scratch folder and a client holding device()'s secrets.
  std::optional<Client> client_{testing::make_client(dir_.path(), device().secrets)};
};

TEST_F(DeviceKeysClientTest, RotateChannelKeyAddsAKeyOfTheNextEpoch) {
  GroupMeta group;
  group.id = "00112233445566778899aabbccddeeff";
  group.epoch = 1;
  // Rotating at suite 2 moves the epoch from 1 to 2 and returns the new seed.
  auto seed = rotate_channel_key(*client_, group, 2);
  ASSERT_TRUE(seed);
  EXPECT_EQ(group.epoch, 2u);
  // Reopening from disk shows the new channel key was written, under the group id with both
  // numeric fields at 2, and is the only one.
  auto reopened = open_account(dir_.path(), fast_protector("pw"));
  ASSERT_TRUE(reopened);
  ASSERT_EQ(reopened->secrets().channel_keys.size(), 1u);
  EXPECT_EQ(reopened->secrets().channel_keys[0],
            ChannelKeySecret(secret_text(group.id), 2, 2, *seed));

  // Suite 4 is refused as unsupported, and the test expects the epoch to read 3 afterwards.
  EXPECT_EQ(rotate_channel_key(*client_, group, 4).error(), ClientError(CryptoError::unsupported_suite(4)));
  EXPECT_EQ(group.epoch, 3u);
}

TEST_F(DeviceKeysClientTest, SetDefaultSuite) {
  ASSERT_TRUE(set_default_suite(*client_, 3));
  EXPECT_EQ(open_account(dir_.path(), fast_protector("pw"))->state().default_suite, 3);

  // This drops the last suite_keys entry, the ultra one, so suite 3 is no longer held and cannot
  // become the default.
  client_->secrets().suite_keys.pop_back();
  EXPECT_EQ(set_default_suite(*client_, 3).error(), ClientError::invalid_input("this device has no ultra keys"));
  ASSERT_TRUE(set_default_suite(*client_, 2));
  // The accepted change shows on the client's own state without reopening.
  EXPECT_EQ(client_->state().default_suite, 2);
}

}  // namespace
}  // namespace vova::client
