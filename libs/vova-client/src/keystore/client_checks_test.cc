/*
 * Tests the client check wrappers: the suite read from a KEM public key's length, the group rule
 * texts, and envelope header errors reaching the caller unchanged.
 */
#include "vova/client/keystore/client_checks.h"

#include <gtest/gtest.h>

namespace vova::client {
namespace {

TEST(ParseKemPublicKeyByLength, SuiteFollowsFromLength) {
  // Each suite's generated public key must be recognised by its length alone and parse back to an
  // equal key.
  for (SuiteId suite : {kSuiteBase, kSuiteStrong, kSuiteUltra}) {
    auto key = HybridKemSecretKey::generate(suite);
    const Bytes bytes = key->public_key().to_bytes();
    auto parsed = parse_kem_public_key_by_length(bytes);
    ASSERT_TRUE(parsed) << suite;
    EXPECT_EQ(parsed->suite(), suite);
    EXPECT_EQ(*parsed, key->public_key());
  }
  // Lengths that match no suite fail before any parsing.
  for (size_t length : {0, 1120, 30358}) {
    EXPECT_EQ(parse_kem_public_key_by_length(Bytes(length)).error().message(),
              "invalid input: public key")
        << length;
  }
  // Every ML-KEM coefficient 0xFFF is out of range.
  Bytes bad(1600, 0xFF);
  // This length does match a suite, so the refusal comes from the key parser, not from the length
  // check.
  EXPECT_EQ(parse_kem_public_key_by_length(bad).error(),
            ClientError(CryptoError::malformed("ML-KEM encapsulation key invalid")));
}

TEST(ClientChecks, GroupRuleTexts) {
  GroupMeta group;
  // A default GroupMeta breaks a group rule on both paths.
  EXPECT_EQ(validate_group_meta(group).error(), ClientError::invalid_input("malformed group state"));
  std::map<std::string, GroupMeta> groups;
  EXPECT_EQ(apply_received_group(groups, group, "a", "b").error(),
            ClientError::invalid_input("malformed group state"));
}

TEST(ClientChecks, HeaderReaderErrorsTravelUnchanged) {
  const Bytes not_an_envelope = {'N', 'O', 'P', 'E'};
  auto result = read_header(not_an_envelope, supported_suites());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ClientErrorKind::Envelope);
  EXPECT_EQ(result.error(), ClientError(read_envelope_header(not_an_envelope, supported_suites()).error()));
}

}  // namespace
}  // namespace vova::client
