// Provisioning: the record's text and reading rules, a manager device sealing it and a new
// device installing it, and every refusal on the receiving side leaving the new device's
// secrets and state, in memory and on disk, as they were.
#include "vova/client/api/provisioning.h"

#include <gtest/gtest.h>

#include <fstream>

#include "keystore/test_support.h"
#include "vova/client/common/base64.h"
#include "vova/client/keystore/client_checks.h"
#include "vova/client/keystore/own_keys.h"

namespace vova::client::provisioning_test {
namespace {

using testing::device;
using testing::ScratchDir;

constexpr char kAccount[] = "6f1c1e0e-3c51-4c6c-9d1e-1f0e5d3a2b11";

const NewDeviceKeys& new_device() {
  static const NewDeviceKeys keys = *generate_device_secrets();
  return keys;
}

// The account identity key of the tests' account, and one of another account.
const HybridSigningKey& account_key(int which = 0) {
  static const HybridSigningKey keys[] = {*HybridSigningKey::generate(kSuiteStrong),
                                          *HybridSigningKey::generate(kSuiteStrong)};
  return keys[which];
}

std::string seed_text(const HybridSigningKey& key) {
  const SecretText text = base64url_encode_secret(key.to_bytes());
  return std::string(text.data(), text.size());
}

Contact contact(std::string id) {
  Contact c;
  c.account_id = id;
  c.username = "user-" + id;
  c.added_at = 4;
  return c;
}

Secrets manager_secrets() {
  Secrets secrets = device().secrets;
  secrets.aik = secret_text(seed_text(account_key()));
  secrets.aik_suite = kSuiteStrong;
  return secrets;
}

State account_state(std::string device_id, std::string contact_id, std::optional<std::string> backup_pk) {
  State state;
  state.account_id = kAccount;
  state.device_id = std::move(device_id);
  state.contacts = {{contact_id, contact(contact_id)}};
  state.recovery_backup_pk = std::move(backup_pk);
  return state;
}

TEST(ProvisioningRecord, WrittenInDeclaredOrder) {
  Provisioning provisioning = make_provisioning(account_state("m", "c1", "cGs"), manager_secrets(), true);
  EXPECT_EQ(std::string(to_secret_json(provisioning)),
            R"({"v":1,"aik":")" + seed_text(account_key()) +
                R"(","aik_suite":2,"contacts":{"c1":{"account_id":"c1","username":"user-c1","display_name":null,)"
                R"("pin":null,"state":"verified","events":[],"added_at":4}},"recovery_backup_pk":"cGs"})");
  // Not made a manager, or made one by a device without the key: no key and suite 0.
  EXPECT_EQ(std::string(to_secret_json(make_provisioning(State{}, manager_secrets(), false))),
            R"({"v":1,"aik":null,"aik_suite":0,"contacts":{},"recovery_backup_pk":null})");
  EXPECT_EQ(make_provisioning(State{}, device().secrets, true), Provisioning{});

  auto read = read_json_document<Provisioning>(std::string(to_secret_json(provisioning)));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, provisioning);
}

TEST(ProvisioningRecord, ReadingRules) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // "read" when the text must read
  } cases[] = {
      {"only v and contacts", R"({"contacts":{},"v":7})", "read"},
      {"nulls for the optional values", R"({"v":1,"aik":null,"contacts":{},"recovery_backup_pk":null})", "read"},
      {"v 256", R"({"v":256,"contacts":{}})", "invalid value: integer `256`, expected u8 at line 1 column 8"},
      {"aik_suite 65536", R"({"v":1,"aik_suite":65536,"contacts":{}})",
       "invalid value: integer `65536`, expected u16 at line 1 column 24"},
      {"aik_suite null", R"({"v":1,"aik_suite":null,"contacts":{}})",
       "invalid type: null, expected u16 at line 1 column 23"},
      {"no contacts", R"({"v":1})", "missing field `contacts` at line 1 column 7"},
      {"contact without username", R"({"v":1,"contacts":{"a":{"account_id":"a"}}})",
       "missing field `username` at line 1 column 41"},
      {"aik twice", R"({"v":1,"aik":null,"aik":"x","contacts":{}})", "duplicate field `aik` at line 1 column 23"},
      {"array form of five", R"([1,null,0,{},null])", "read"},
      {"array form of four", R"([1,null,0,{}])",
       "invalid length 4, expected struct Provisioning with 5 elements at line 1 column 13"},
      {"not a record", R"("x")", "invalid type: string \"x\", expected struct Provisioning at line 1 column 3"},
  };
  for (const Case& c : cases) {
    auto read = read_json_document<Provisioning>(c.text);
    EXPECT_EQ(read ? "read" : read.error().to_string(), c.error) << c.what;
  }
  auto minimal = read_json_document<Provisioning>(R"({"v":7,"contacts":{}})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->aik, std::nullopt);
  EXPECT_EQ(minimal->aik_suite, 0);
  EXPECT_EQ(minimal->recovery_backup_pk, std::nullopt);
}

class ProvisioningTest : public ::testing::Test {
 protected:
  ScratchDir manager_dir_;
  ScratchDir new_dir_;
  Client manager_ = testing::make_client(manager_dir_.path(), manager_secrets(), account_state("m", "c1", "cGs"));
  Client new_device_ = testing::make_client(new_dir_.path(), new_device().secrets,
                                            account_state("n", "stale", "b2xk"));
  const SignerLookup manager_only_ = resolve_single_signer(device().signing.verifying_key());

  ClientResult<void> receive(ByteView envelope, const HybridVerifyingKey& identity = account_key().verifying_key()) {
    return apply_provisioning(new_device_, envelope, identity, manager_only_);
  }
  Bytes seal_text(ContentKind kind, std::string_view text) {
    return *seal_object(manager_, kind, {new_device().kem.public_key()}, as_bytes(text));
  }
  Secrets secrets_on_disk() {
    return open_keystore(new_device_.keystore().path, testing::fast_protector("pw"))->secrets;
  }
};

TEST_F(ProvisioningTest, NewManagerDeviceGetsTheKeyContactsAndBackupKey) {
  auto sealed = seal_provisioning(manager_, new_device().kem.public_key(), true);
  ASSERT_TRUE(sealed) << sealed.error().message();
  // Sealed to the new device alone.
  EXPECT_EQ(read_header(*sealed, manager_.accepted_suites())->recipient_fingerprints(),
            std::vector<Digest48>{new_device().kem.public_key().fingerprint()});

  ASSERT_TRUE(receive(*sealed));
  EXPECT_EQ(new_device_.secrets().aik, manager_.secrets().aik);
  EXPECT_EQ(new_device_.secrets().aik_suite, kSuiteStrong);
  EXPECT_EQ(secrets_on_disk(), new_device_.secrets());
  EXPECT_EQ(new_device_.state().contacts, manager_.state().contacts);
  EXPECT_EQ(new_device_.state().recovery_backup_pk, "cGs");
}

TEST_F(ProvisioningTest, OtherDevicesGetContactsWithoutTheKey) {
  manager_.state().recovery_backup_pk.reset();
  ASSERT_TRUE(receive(*seal_provisioning(manager_, new_device().kem.public_key(), false)));
  EXPECT_EQ(new_device_.secrets(), new_device().secrets);
  EXPECT_EQ(new_device_.state().contacts, manager_.state().contacts);
  EXPECT_EQ(new_device_.state().recovery_backup_pk, std::nullopt);

  // Only v and contacts, of another version: the contacts are replaced, the backup key
  // cleared, and still no key.
  ASSERT_TRUE(receive(seal_text(ContentKind::Provisioning, R"({"v":7,"contacts":{}})")));
  EXPECT_EQ(new_device_.secrets().aik, std::nullopt);
  EXPECT_TRUE(new_device_.state().contacts.empty());
}

TEST_F(ProvisioningTest, RefusalsChangeNothing) {
  const std::string aik = seed_text(account_key());
  const std::string valid = R"({"v":1,"aik":")" + aik + R"(","aik_suite":2,"contacts":{}})";
  const Bytes stranger_sealed =
      *seal_object(manager_, ContentKind::Provisioning, {HybridKemSecretKey::generate(1)->public_key()},
                   as_bytes(valid));
  struct Case {
    const char* what;
    Bytes envelope;
    ClientError error;
  } cases[] = {
      {"backup kind", seal_text(ContentKind::Backup, valid), ClientError::invalid_input("provisioning kind")},
      {"not JSON", seal_text(ContentKind::Provisioning, "aik"), ClientError::invalid_input("provisioning")},
      {"v 256", seal_text(ContentKind::Provisioning, R"({"v":256,"contacts":{}})"),
       ClientError::invalid_input("provisioning")},
      {"aik not base64url", seal_text(ContentKind::Provisioning, R"({"v":1,"aik":"a+b/","contacts":{}})"),
       ClientError::invalid_input("aik")},
      {"aik of another account",
       seal_text(ContentKind::Provisioning,
                 R"({"v":1,"aik":")" + seed_text(account_key(1)) + R"(","aik_suite":2,"contacts":{}})"),
       ClientError::invalid_input("provisioned AIK does not match identity")},
      {"aik suite left out, so a 64-byte seed makes a suite-1 key",
       seal_text(ContentKind::Provisioning, R"({"v":1,"aik":")" + aik + R"(","contacts":{}})"),
       ClientError::invalid_input("provisioned AIK does not match identity")},
      {"aik seed of the wrong length",
       seal_text(ContentKind::Provisioning, R"({"v":1,"aik":"AAAA","aik_suite":2,"contacts":{}})"),
       CryptoError::malformed("hybrid signing seed length")},
      {"aik suite 9", seal_text(ContentKind::Provisioning, R"({"v":1,"aik":")" + aik + R"(","aik_suite":9,"contacts":{}})"),
       CryptoError::unsupported_suite(9)},
      {"sealed to another device", stranger_sealed, EnvelopeError::not_recipient()},
      {"no envelope", Bytes{1, 2, 3}, EnvelopeError::truncated()},
  };
  const Secrets secrets_before = new_device_.secrets();
  const State state_before = new_device_.state();
  for (const Case& c : cases) {
    auto received = receive(c.envelope);
    ASSERT_FALSE(received) << c.what;
    EXPECT_EQ(received.error(), c.error) << c.what << ": " << received.error().message();
    EXPECT_EQ(new_device_.secrets(), secrets_before) << c.what;
    EXPECT_EQ(new_device_.state(), state_before) << c.what;
  }
  EXPECT_EQ(secrets_on_disk(), secrets_before);

  // A signer the caller does not vouch for.
  const SignerLookup nobody = [](const Digest48&) { return std::optional<HybridVerifyingKey>(); };
  auto unvouched = apply_provisioning(new_device_, seal_text(ContentKind::Provisioning, valid),
                                      account_key().verifying_key(), nobody);
  ASSERT_FALSE(unvouched);
  EXPECT_EQ(unvouched.error(), ClientError(EnvelopeError::unknown_signer()));
  EXPECT_EQ(new_device_.state(), state_before);
}

TEST_F(ProvisioningTest, FailedKeyStoreRewriteKeepsTheOldSecretsAndState) {
  const State state_before = new_device_.state();
  // A file where the key store's folder should be: the rewrite cannot create it.
  const std::filesystem::path blocker = new_dir_.path() / "blocker";
  std::ofstream(blocker) << "x";
  new_device_.keystore().path = blocker / "keystore.json";
  auto received = receive(*seal_provisioning(manager_, new_device().kem.public_key(), true));
  ASSERT_FALSE(received);
  EXPECT_EQ(received.error().kind(), ClientErrorKind::Io);
  EXPECT_EQ(new_device_.secrets(), new_device().secrets);
  EXPECT_EQ(new_device_.state(), state_before);
}

}  // namespace
}  // namespace vova::client::provisioning_test
