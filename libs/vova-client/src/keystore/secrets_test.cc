/*
 * Checks the JSON form of Secrets: which fields may be absent and get defaults, which records are
 * refused, that prekeys are written in key order, and that wipe leaves a default record with its
 * list storage freed.
 */
#include "vova/client/keystore/secrets.h"

#include <gtest/gtest.h>

#include "keystore/test_support.h"

namespace vova::client::secrets_test {
namespace {

std::string text(const SecretText& s) { return std::string(s); }

TEST(Secrets, AbsentFieldsReadAsDefaultsAndAreWrittenOut) {
  // aik, aik_suite, suite_keys and channel_keys are absent here; old_device_kem and prekeys are
  // present.
  auto secrets = read_secrets_json(R"({"device_sig":"a","device_kem":"b","old_device_kem":[],"prekeys":{}})");
  ASSERT_TRUE(secrets) << secrets.error().to_string();
  EXPECT_EQ(secrets->aik, std::nullopt);
  EXPECT_EQ(secrets->aik_suite, 0);
  // The writer emits every field, absent ones included, with aik as null.
  EXPECT_EQ(text(write_secrets_json(*secrets)),
            R"({"device_sig":"a","device_kem":"b","old_device_kem":[],"aik":null,"aik_suite":0,)"
            R"("suite_keys":[],"channel_keys":[],"prekeys":{}})");
}

TEST(Secrets, RecordRules) {
  const std::string head = R"({"device_sig":"a","device_kem":"b","old_device_kem":[],)";
  struct Case {
    std::string json;
    bool reads;
  };
  // In order, the cases cover missing prekeys, missing old_device_kem, a prekey without suite
  // (which reads), a prekey without created, a suite key without kem, a channel key without seed,
  // aik_suite of 65536, a duplicated key, and an unknown key (ignored).
  const Case cases[] = {
      {R"({"device_sig":"a","device_kem":"b","old_device_kem":[]})", false},
      {R"({"device_sig":"a","device_kem":"b","prekeys":{}})", false},
      {head + R"("prekeys":{"k":{"kind":1,"prekey_id":2,"seed":"s","created":3}}})", true},
      {head + R"("prekeys":{"k":{"kind":1,"suite":2,"prekey_id":2,"seed":"s"}}})", false},
      {head + R"("suite_keys":[{"suite":2,"sig":"s"}],"prekeys":{}})", false},
      {head + R"("channel_keys":[{"group":"g","epoch":1,"suite":1}],"prekeys":{}})", false},
      {head + R"("aik_suite":65536,"prekeys":{}})", false},
      {head + R"("prekeys":{},"prekeys":{}})", false},
      {head + R"("unknown":[1],"prekeys":{}})", true},
  };
  for (const Case& c : cases) EXPECT_EQ(read_secrets_json(c.json).has_value(), c.reads) << c.json;
  auto defaulted = read_secrets_json(cases[2].json);
  // The prekey that read without a suite gets suite 1.
  EXPECT_EQ(defaulted->prekeys.at("k").suite, 1);
}

TEST(Secrets, PrekeysAreWrittenInKeyOrderAndReplaced) {
  Secrets secrets;
  secrets.prekeys["bb"] = PrekeySecret(1, 1, 1, secret_text("x"), 1);
  secrets.prekeys["aa"] = PrekeySecret(2, 1, 2, secret_text("y"), 2);
  // Reassigning "bb" replaces the earlier record, so its seed "x" must not appear in the output.
  secrets.prekeys["bb"] = PrekeySecret(1, 1, 3, secret_text("z"), 3);
  const std::string json = text(write_secrets_json(secrets));
  EXPECT_LT(json.find("\"aa\""), json.find("\"bb\""));
  EXPECT_EQ(json.find("\"x\""), std::string::npos);
  // The JSON reads back equal to the record it was written from.
  EXPECT_EQ(read_secrets_json(json), secrets);
}

TEST(Secrets, WipeClearsEveryField) {
  Secrets secrets = testing::sample_secrets();
  secrets.wipe();
  EXPECT_EQ(secrets, Secrets{});
  // The heap block is given back (wiped); only the empty inline buffer is left.
  EXPECT_EQ(secrets.device_sig.capacity(), WipingString().capacity());
  EXPECT_EQ(secrets.suite_keys.capacity(), 0u);
  PrekeySecret prekey(2, 3, 4, secret_text("seed"), 5);
  prekey.wipe();
  // The record's own wipe zeroes kind, suite, prekey_id and created and empties the seed.
  EXPECT_EQ(prekey, PrekeySecret(0, 0, 0, SecretText(), 0));
}

}  // namespace
}  // namespace vova::client::secrets_test
