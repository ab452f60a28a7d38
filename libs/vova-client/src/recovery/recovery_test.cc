/*
 * Tests recovery codes, sealed kits and the keys derived from a recovery secret. Codes are checked
 * for round-trip formatting, for normalisation of how users type them, and for refusal of bad
 * length, characters and checksum. Kits are sealed, opened and read in old formats, and backup KEM
 * keys are checked to be deterministic per suite.
 */
#include "vova/client/recovery/recovery.h"

#include <gtest/gtest.h>

#include "vova/crypto/aead.h"
#include "vova/testing/hex.h"

namespace vova::client::recovery_test {
namespace {

// Byte i is first + 7·i modulo 256; for example, first = 1 gives 1, 8, 15, and so on.
RecoverySecret secret_from(uint8_t first) {
  RecoverySecret secret;
  for (size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<uint8_t>(first + 7 * i);
  return secret;
}

std::string text(const SecretText& s) { return std::string(s); }

// Removes the grouping hyphens, leaving the 56 characters whose length parse checks.
std::string ungrouped(const RecoverySecret& secret) {
  std::string code = text(format_recovery_code(secret));
  std::erase(code, '-');
  return code;
}

TEST(RecoveryCode, FormatAndParseRoundTrip) {
  for (uint8_t first : {0, 1, 0x80, 0xff}) {
    const RecoverySecret secret = secret_from(first);
    const std::string code = text(format_recovery_code(secret));
    // 69 characters are 14 groups of four joined by 13 hyphens, at indices 4, 9, …, 64.
    ASSERT_EQ(code.size(), 69u);
    for (size_t i = 4; i < code.size(); i += 5) EXPECT_EQ(code[i], '-') << code;
    auto parsed = parse_recovery_code(code);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_TRUE(ct_equal(parsed->span(), secret.span()));
  }
  RecoverySecret zero;
  EXPECT_EQ(ungrouped(zero).substr(0, 52), std::string(52, '0'));
}

TEST(RecoveryCode, Normalisation) {
  EXPECT_EQ(text(normalize_recovery_code(" ab-c_d\xc3\xa9 oil u ")), "ABCD011U");
  const RecoverySecret secret = secret_from(3);
  const std::string code = text(format_recovery_code(secret));
  std::string lower = code;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string spaced = code;
  std::replace(spaced.begin(), spaced.end(), '-', ' ');
  std::string look_alike = ungrouped(secret);
  for (char& c : look_alike) {
    if (c == '0') c = 'O';
    else if (c == '1') c = 'l';
  }
  // Lower case, spaces in place of hyphens, no grouping, look-alike letters and surrounding white
  // space must all parse to the same secret.
  for (const std::string& typed : {lower, spaced, ungrouped(secret), look_alike, "  " + code + "\n"}) {
    auto parsed = parse_recovery_code(typed);
    ASSERT_TRUE(parsed) << typed;
    EXPECT_TRUE(ct_equal(parsed->span(), secret.span())) << typed;
  }
}

TEST(RecoveryCode, Refusals) {
  const std::string code = ungrouped(secret_from(9));
  auto replaced = [&](size_t index, char c) {
    std::string changed = code;
    changed[index] = c;
    return changed;
  };
  const char kLength[] = "invalid input: recovery key must be 56 characters";
  const char kCharacter[] = "invalid input: invalid character";
  const char kChecksum[] = "invalid input: recovery key checksum mismatch (typo?)";
  // Dropped characters (the non-ASCII bytes and '_') leave 55 characters, which is a length error.
  // 'U' gives a character error at index 10 but a checksum error at index 53. Changing the last or
  // the first character is caught by the checksum.
  const std::pair<std::string, const char*> cases[] = {
      {code.substr(0, 55), kLength},
      {code + "0", kLength},
      {code.substr(0, 55) + "\xc3\xa9", kLength},
      {code.substr(0, 55) + "_", kLength},
      {replaced(10, 'U'), kCharacter},
      {replaced(53, 'U'), kChecksum},
      {replaced(55, code[55] == 'Z' ? 'Y' : 'Z'), kChecksum},
      {replaced(0, code[0] == '2' ? '3' : '2'), kChecksum},
  };
  for (const auto& [typed, expected] : cases) {
    auto parsed = parse_recovery_code(typed);
    ASSERT_FALSE(parsed) << typed;
    EXPECT_EQ(parsed.error().message(), expected) << typed;
  }
}

TEST(RecoveryCode, CharacterFiftyTwoCarriesOneBit) {
  const std::string code = ungrouped(secret_from(0x11));
  // The 32 characters are split into two halves at 'G'. Any character from the same half as the
  // original still parses, so this position carries only one bit.
  const bool high = code[51] >= 'G';
  const std::string half = high ? "GHJKMNPQRSTVWXYZ" : "0123456789ABCDEF";
  for (char c : half) {
    std::string changed = code;
    changed[51] = c;
    EXPECT_TRUE(parse_recovery_code(changed)) << c;
  }
}

Kit sample_kit() {
  Kit kit;
  kit.account_id = secret_text("6f1c1e0e-3c51-4c6c-9d1e-1f0e5d3a2b11");
  kit.username = secret_text("ana");
  kit.aik = secret_text("c2VlZA");
  kit.aik_suite = 3;
  return kit;
}

TEST(RecoveryKit, SealAndOpen) {
  const RecoverySecret secret = secret_from(1);
  auto sealed = seal_kit(secret, sample_kit());
  ASSERT_TRUE(sealed);
  // The sealed form is exactly 28 bytes longer than the kit's JSON.
  EXPECT_EQ(sealed->size(), to_json(sample_kit()).size() + 28);
  EXPECT_EQ(open_kit(secret, *sealed), sample_kit());

  const ClientError mismatch = ClientError::invalid_input("recovery key does not match this account");
  EXPECT_EQ(open_kit(secret_from(2), *sealed).error(), mismatch);
  // Cutting the sealed form to 27 bytes, shorter than that overhead, fails with the same mismatch
  // error as a wrong secret.
  EXPECT_EQ(open_kit(secret, ByteView(*sealed).first(27)).error(), mismatch);
}

TEST(RecoveryKit, Reading) {
  const RecoverySecret secret = secret_from(1);
  auto kek = derive_key(secret.span(), "vova/v1/recovery/kek", {});
  auto seal = [&](std::string_view json) {
    return *aead_seal(kek->span(), as_bytes("vova/v1/recovery/kit"), as_bytes(json));
  };
  // A kit with an unknown version and no aik_suite still opens, with aik_suite defaulting to 0. A
  // kit without aik fails as "kit format".
  auto old = open_kit(secret, seal(R"({"v":7,"account_id":"a","username":"u","aik":"s"})"));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->aik_suite, 0);
  EXPECT_EQ(old->v, 7);
  EXPECT_EQ(open_kit(secret, seal(R"({"v":1,"account_id":"a","username":"u"})")).error(),
            ClientError::invalid_input("kit format"));
}

TEST(BackupKem, DeterministicKeysOfEachSuite) {
  const RecoverySecret secret = secret_from(5);
  // Indexed by suite id; index 0 is unused.
  const size_t lengths[] = {0, 1216, 1600, 30357};
  for (SuiteId suite : {kSuiteBase, kSuiteStrong, kSuiteUltra}) {
    auto a = backup_kem_keypair(secret, suite);
    auto b = backup_kem_keypair(secret, suite);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->to_bytes().size(), suite == kSuiteUltra ? 160u : 96u);
    const HybridKemPublicKey pk = a->public_key();
    EXPECT_EQ(pk.to_bytes().size(), lengths[suite]);
    EXPECT_EQ(pk, b->public_key());
  }
  auto x = derive_key(secret.span(), "vova/v1/recovery/backup-kem/x", {});
  // The suite-1 keypair's X25519 scalar is exactly the first 32 bytes of the derivation labelled
  // ".../backup-kem/x".
  EXPECT_TRUE(std::equal(x->data(), x->data() + 32, backup_kem_keypair(secret, 1)->x25519_scalar().begin()));
  EXPECT_NE(backup_kem_keypair(secret_from(6), 3)->public_key(), backup_kem_keypair(secret, 3)->public_key());
  // A suite outside the supported ones is refused with the crypto layer's unsupported-suite error.
  EXPECT_EQ(backup_kem_keypair(secret, 4).error(), ClientError(CryptoError::unsupported_suite(4)));
}

TEST(RecoveryAuth, IsTheLabelledDerivation) {
  const RecoverySecret secret = secret_from(8);
  auto auth = recovery_auth_key(secret);
  auto expected = derive_key(secret.span(), "vova/v1/recovery/auth", {});
  EXPECT_TRUE(ct_equal(auth->span(), expected->span()));
  auto fresh = new_recovery_secret();
  ASSERT_TRUE(fresh);
  // Two fresh secrets must differ, which shows the secret is not fixed.
  EXPECT_FALSE(ct_equal(fresh->span(), new_recovery_secret()->span()));
}

}  // namespace
}  // namespace vova::client::recovery_test
