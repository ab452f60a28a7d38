/*
 * Tests the key store end to end on real files in a scratch folder. The fixture creates a store
 * under "correct horse" with fast_protector and keeps its text; open_with rewrites one JSON field
 * of that text and reopens, so every damage case starts from the same valid file. The cases pin
 * which faults are format or version errors, which are locked, which are Crypto and which are Io.
 * Other tests check that refused writes leave the previous file, that nothing is written on failed
 * creation, and that new folders and files are private.
 */
#include "vova/client/keystore/keystore.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "keystore/test_support.h"
#include "vova/client/common/base64.h"
#include "vova/client/common/read_file.h"
#include "vova/client/keystore/state_file.h"
#include "vova/crypto/aead.h"
#include "vova/testing/random_source.h"
#include "vova/testing/build_paths.h"

namespace vova::client {
namespace {

using testing::fast_protector;
using testing::sample_secrets;
using testing::ScratchDir;

void write_text(const std::filesystem::path& path, const std::string& text) {
  // Truncates and writes the text as given, so a test can place any bytes, invalid JSON included,
  // in the store file.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string read_text(const std::filesystem::path& path) {
  // Reads with the same size limit open_keystore uses.
  return *read_whole_file(path, kMaxKeystoreFileSize);
}

class KeystoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = create_keystore(path_, fast_protector("correct horse"), sample_secrets());
    ASSERT_TRUE(made) << made.error().message();
    original_ = read_text(path_);
  }

  ClientResult<UnlockedKeystore> open(std::string_view passphrase = "correct horse") {
    return open_keystore(path_, fast_protector(passphrase));
  }

  // The created file with one field replaced (or removed when `value` is discarded).
  ClientResult<UnlockedKeystore> open_with(const std::string& field, const nlohmann::ordered_json& value) {
    // ordered_json keeps the created file's field order, so only the named field differs from it.
    auto doc = nlohmann::ordered_json::parse(original_);
    // A discarded value means remove the field rather than write a value.
    if (value.is_discarded()) doc.erase(field);
    else doc[field] = value;
    write_text(path_, doc.dump(2));
    return open();
  }

  ScratchDir dir_;
  std::filesystem::path path_ = dir_.path() / "keystore.json";
  std::string original_;
};

TEST_F(KeystoreTest, CreateThenOpenGivesEqualSecrets) {
  auto opened = open();
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->secrets, sample_secrets());
  EXPECT_EQ(opened->path, path_);
  // Writing the opened record again gives the created text byte for byte.
  EXPECT_EQ(keystore_file_text(opened->file), original_);
  // These are fast_protector's parameters, recorded at creation.
  EXPECT_EQ(opened->file.params, (std::array<uint32_t, 3>{8, 1, 1}));
  // 80 base64url characters are 60 bytes, the 32-byte DMK plus 28 bytes of sealing overhead; 22
  // salt characters are 16 bytes.
  EXPECT_EQ(opened->file.wrapped_dmk->size(), 80u);
  EXPECT_EQ(opened->file.salt->size(), 22u);
}

TEST_F(KeystoreTest, WrongPassphraseAndForeignProtectorAreLocked) {
  // A passphrase differing only in case derives another key, so the DMK fails to open and the
  // result is locked.
  EXPECT_EQ(open("Correct horse").error(), ClientError::locked());
  EXPECT_EQ(open_keystore(path_, OsKeychainProtector{}).error(), ClientError::locked());
  // The protector's own parameters play no part in opening.
  EXPECT_TRUE(open_keystore(path_, PassphraseProtector{secret_text("correct horse"), {64, 3, 4}}));
}

TEST_F(KeystoreTest, DamagedFilesAreRefused) {
  const ClientError format = ClientError::invalid_input("keystore format");
  const ClientError locked = ClientError::locked();
  const ClientError crypto = CryptoError::key_derivation_failed();
  const auto discard = nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
  struct Case {
    std::string field;
    nlohmann::ordered_json value;
    ClientError expected;
  };
  // Wrong JSON types, wrong array lengths and missing required fields are format errors. Wrong
  // salt lengths, params past the bounds or unlike those used at creation, and bad wrapped DMK or
  // secrets are locked. All-zero params pass the bounds and reach Argon2, which refuses them as
  // Crypto. The 60 zero bytes for wrapped_dmk have the right length but fail authentication.
  const Case cases[] = {
      {"version", 2, ClientError::invalid_input("keystore version")},
      {"version", 256, format},
      {"version", "1", format},
      {"protector", "os-keychain:vozero", locked},
      {"protector", discard, format},
      {"secrets", discard, format},
      {"salt", base64url_encode(Bytes(15)), locked},
      {"salt", base64url_encode(Bytes(17)), locked},
      {"salt", "AAECAwQFBgcICQoLDA0ODw==", locked},
      {"salt", nullptr, locked},
      {"salt", discard, locked},
      {"params", nullptr, locked},
      {"params", {8, 1}, format},
      {"params", {8, 1, 1, 1}, format},
      {"params", {8, 1, -1}, format},
      {"params", {0, 0, 0}, crypto},
      {"params", {8, 2, 1}, locked},
      {"params", {4294967295u, 4294967295u, 1}, locked},
      {"params", {1048577, 1, 1}, locked},
      {"params", {8, 17, 1}, locked},
      {"params", {1024, 1, 17}, locked},
      {"wrapped_dmk", nullptr, locked},
      {"wrapped_dmk", "not base64!", locked},
      {"wrapped_dmk", base64url_encode(Bytes(60)), locked},
      {"secrets", "", locked},
      {"secrets", "AA==", locked},
      {"keychain_account", 5, format},
  };
  // Each case rewrites one field of the original text, so the cases do not build on each other.
  for (const Case& c : cases) {
    auto result = open_with(c.field, c.value);
    ASSERT_FALSE(result) << c.field << " = " << c.value.dump();
    EXPECT_EQ(result.error(), c.expected) << c.field << " = " << c.value.dump() << ": "
                                          << result.error().message();
  }
}

TEST_F(KeystoreTest, TextLevelFaults) {
  const ClientError format = ClientError::invalid_input("keystore format");
  // Trailing text, a second value, a repeated key and a top-level array are all format errors.
  for (const std::string& text : {std::string("not json"), original_ + "x", original_ + "{}",
                                  "{\"version\": 1, " + original_.substr(1), std::string("[]")}) {
    write_text(path_, text);
    EXPECT_EQ(open().error(), format) << text;
  }
  // Blanks after the object, and keys this client does not know, are accepted.
  write_text(path_, original_ + "\n");
  EXPECT_TRUE(open());
  // An unknown key is accepted on reading.
  auto extra = open_with("comment", "kept until the next rewrite");
  EXPECT_TRUE(extra);
}

TEST_F(KeystoreTest, MissingFileIsIoNotLocked) {
  std::filesystem::remove(path_);
  auto result = open();
  ASSERT_FALSE(result);
  // Io lets a caller tell a missing store from a wrong passphrase.
  EXPECT_EQ(result.error().kind(), ClientErrorKind::Io);
}

TEST_F(KeystoreTest, SecretsOfAnotherKeystoreOrNotASecretsRecordAreLocked) {
  const std::filesystem::path other = dir_.path() / "other.json";
  ASSERT_TRUE(create_keystore(other, fast_protector("correct horse"), sample_secrets()));
  auto foreign = nlohmann::ordered_json::parse(read_text(other))["secrets"];
  // The other store was sealed under its own DMK, so its secrets fail authentication here even
  // with the same passphrase.
  EXPECT_EQ(open_with("secrets", foreign).error(), ClientError::locked());

  auto opened = open_keystore(other, fast_protector("correct horse"));
  ASSERT_TRUE(opened);
  // These records are sealed under the right DMK, so authentication passes; read_secrets_json
  // refuses them, and that too gives locked.
  for (std::string_view json : {R"({"device_sig":"a","device_kem":"b","old_device_kem":[]})",
                                R"({"device_sig":"a","device_kem":"b","prekeys":{}})"}) {
    // The associated data must match the secrets label in keystore.cc for the seal to open at all.
    auto sealed = aead_seal(opened->dmk.span(), as_bytes("vova/v1/keystore/secrets"), as_bytes(json));
    write_text(other, [&] {
      auto doc = nlohmann::ordered_json::parse(read_text(other));
      doc["secrets"] = base64url_encode(*sealed);
      return doc.dump(2);
    }());
    EXPECT_EQ(open_keystore(other, fast_protector("correct horse")).error(), ClientError::locked()) << json;
  }
}

TEST_F(KeystoreTest, RewritesChangeOnlyTheSealedSecrets) {
  auto opened = open();
  ASSERT_TRUE(opened);
  ASSERT_TRUE(write_keystore(*opened));
  const std::string first = read_text(path_);
  ASSERT_TRUE(write_keystore(*opened));
  const std::string second = read_text(path_);
  auto a = nlohmann::ordered_json::parse(first);
  auto b = nlohmann::ordered_json::parse(second);
  // The same secrets sealed twice give different text.
  EXPECT_NE(a["secrets"], b["secrets"]);
  a.erase("secrets");
  b.erase("secrets");
  // Every other field is identical between the two rewrites.
  EXPECT_EQ(a, b);
  EXPECT_EQ(open()->secrets, sample_secrets());
}

// The sealed secrets are base64 of the JSON plus 28 bytes: a seed text of 3 MiB makes a
// file above the limit, one of 2 MiB one below it.
TEST_F(KeystoreTest, AFileTheNextOpeningWouldRefuseIsNeverWritten) {
  auto opened = open();
  ASSERT_TRUE(opened);
  // The second round reuses the name "big", so the 2 MiB prekey replaces the 3 MiB one left in
  // memory by the refused first round.
  for (const auto& [seed_size, written] : {std::pair{size_t{3} << 20, false}, {size_t{2} << 20, true}}) {
    opened->secrets.prekeys["big"] = PrekeySecret(1, 1, 1, SecretText(seed_size, 'a'), 0);
    const std::string before = read_text(path_);
    auto rewritten = write_keystore(*opened);
    EXPECT_EQ(rewritten.has_value(), written) << seed_size;
    if (!written) {
      EXPECT_EQ(rewritten.error(), ClientError::invalid_input("key store too large"));
      EXPECT_EQ(read_text(path_), before);
    }
    // After the refused round the reopened file lacks the prekey, showing the old file stayed in
    // place.
    auto reopened = open();
    ASSERT_TRUE(reopened) << reopened.error().message();
    EXPECT_EQ(reopened->secrets.prekeys.contains("big"), written) << seed_size;
  }
}

TEST_F(KeystoreTest, UnknownKeysAreDroppedByTheNextRewrite) {
  auto opened = open_with("comment", "x");
  ASSERT_TRUE(opened);
  ASSERT_TRUE(write_keystore(*opened));
  // The reader accepted "comment", but the writer only writes its own fields, so the rewrite loses
  // it.
  EXPECT_FALSE(nlohmann::ordered_json::parse(read_text(path_)).contains("comment"));
}

TEST(Keystore, CreateMakesPrivateFoldersAndFiles) {
  ScratchDir dir;
  const auto path = dir.path() / "a" / "b" / "keystore.json";
  ASSERT_TRUE(create_keystore(path, fast_protector("pw"), sample_secrets()));
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The file is 0600, and every folder created on the way, not only the last, is 0700.
  EXPECT_EQ(info.st_mode & 07777, 0600);
  for (const auto& folder : {dir.path() / "a", dir.path() / "a" / "b"}) {
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700) << folder;
  }
}

TEST(Keystore, OsKeychainProtectorWritesNothing) {
  ScratchDir dir;
  const auto path = dir.path() / "keystore.json";
  auto result = create_keystore(path, OsKeychainProtector{}, sample_secrets());
  // The keychain protector is refused before any file or folder is made.
  EXPECT_EQ(result.error(), ClientError::invalid_input("built without os-keychain support"));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Keystore, ParametersArgon2RefusesGiveCryptoAtCreation) {
  ScratchDir dir;
  const auto path = dir.path() / "keystore.json";
  // make_keystore does not apply within_bounds, so all-zero params reach Argon2 at creation and
  // give Crypto.
  auto result = create_keystore(path, PassphraseProtector{secret_text("pw"), {0, 0, 0}}, sample_secrets());
  EXPECT_EQ(result.error(), ClientError(CryptoError::key_derivation_failed()));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Keystore, RandomSourceFailureIsCryptoAndWritesNothing) {
  ScratchDir dir;
  const auto path = dir.path() / "keystore.json";
  for (long fail_at : {0, 1, 2}) {  // the DMK, the salt, the nonce of the wrapped DMK
    // The deterministic source fails at the draw numbered fail_at, counting from 0.
    vova::testing::DeterministicRandom random(as_bytes("seed"), fail_at);
    vova::testing::ScopedRandomSource source(random.as_fill());
    auto result = create_keystore(path, fast_protector("pw"), sample_secrets());
    EXPECT_EQ(result.error(), ClientError(CryptoError::rng_failure())) << fail_at;
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// The one test that pays for the default cost: a new key store records m = 65536, t = 3,
// p = 1, and its file has the layout of the golden file.
TEST(Keystore, DefaultParametersAndPrettyLayout) {
  ScratchDir dir;
  const auto path = dir.path() / "keystore.json";
  // passphrase_protector uses the default cost, the expensive path this test alone pays for.
  ASSERT_TRUE(create_keystore(path, passphrase_protector("pw"), sample_secrets()));
  auto file = read_keystore_file(read_text(path));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->params, (std::array<uint32_t, 3>{65536, 3, 1}));
  EXPECT_EQ(file->keychain_account, std::nullopt);

  const std::string golden = read_text(std::filesystem::path(vova::testing::kClientTestData) / "keystore_golden.json");
  // A record with fixed values gives byte-stable text to compare with the golden file.
  const KeystoreFile fixed{.version = 1,
                           .protector = "passphrase",
                           .salt = base64url_encode(Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
                           .params = std::array<uint32_t, 3>{65536, 3, 1},
                           .wrapped_dmk = base64url_encode(as_bytes("sealed-dmk")),
                           .keychain_account = std::nullopt,
                           .secrets = base64url_encode(as_bytes("sealed-secrets"))};
  EXPECT_EQ(keystore_file_text(fixed), golden);
  // Reading the golden text gives back the same record, so writer and reader agree.
  EXPECT_EQ(read_keystore_file(golden), fixed);

  // The created file is written in the same layout.
  EXPECT_EQ(keystore_file_text(*file), read_text(path));
  KeystoreFile no_params = fixed;
  no_params.params.reset();
  // Absent params are written as null, followed by a comma like any field but the last.
  EXPECT_NE(keystore_file_text(no_params).find("\"params\": null,\n"), std::string::npos);
}

}  // namespace
}  // namespace vova::client
