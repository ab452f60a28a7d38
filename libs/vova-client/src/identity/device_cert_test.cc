/*
 * Tests issuing, encoding and decoding of device certificates, along with device-kind names and
 * revocations. Drafts from the test helpers are signed with aik() through issued(), and the
 * resulting bytes are then checked. DecodeRefusals builds raw bodies with BodyParts so that each
 * case breaks exactly one rule, and expect_error compares the refusal. The version byte is 1 only
 * when the primary keys are of suite 1 and there are no further key sets; otherwise the version-2
 * layout is written.
 */
#include "vova/client/identity/device_cert.h"

#include <gtest/gtest.h>

#include <optional>

#include "identity/test_keys.h"
#include "vova/client/identity/revocation.h"
#include "vova/crypto/canon.h"

namespace vova::client {
namespace {

using testing::draft_cert;
using testing::key_set;
using testing::signing_key;

using testing::aik;

// Signs a draft with the test account key and returns the certificate. A refusal is reported as a
// test failure carrying its message.
DeviceCert issued(DeviceCert draft) {
  auto cert = DeviceCert::issue(aik(), std::move(draft));
  EXPECT_TRUE(cert) << cert.error().message();
  return *cert;
}

// Either the exact error, or (none) the reader's or a key parser's own Malformed error.
void expect_error(const IdentityError& got, const std::optional<IdentityError>& want,
                  const char* name) {
  // With an expected error, the match must be exact. Without one, only the Crypto/Malformed kind
  // is checked, because the message text then comes from the reader or a key parser rather than
  // from the certificate rules.
  if (want) {
    EXPECT_EQ(got, *want) << name << ": " << got.message();
  } else {
    EXPECT_EQ(got.kind(), IdentityErrorKind::Crypto) << name << ": " << got.message();
    EXPECT_EQ(got.crypto().kind(), CryptoErrorKind::Malformed) << name;
  }
}

// The third case has no further sets, yet it still needs version 2 because its primary suite is
// not 1.
TEST(DeviceCert, VersionFollowsKeySuites) {
  const struct {
    const char* name;
    const SuiteKeySet& primary;
    std::vector<SuiteKeySet> extras;
    uint8_t version;
  } cases[] = {
      {"suite-1 keys only", key_set(1), {}, 1},
      {"one further set", key_set(1), {key_set(2)}, 2},
      {"primary of another suite than the key", key_set(2), {}, 2},
  };
  for (const auto& c : cases) {
    DeviceCert draft = draft_cert("acct", "dev", 1, c.primary);
    draft.extra_keys = c.extras;
    DeviceCert cert = issued(draft);
    Bytes body = *cert.encode_body();
    // The version is the first byte of the encoded body.
    EXPECT_EQ(body[0], c.version) << c.name;
  }
}

// Certificates over every primary suite and every choice of further suites, two names and
// both manager flags: decoding then encoding gives back the same bytes and record.
TEST(DeviceCert, DecodeEncodeIdentity) {
  // Counts the combinations that were actually exercised, so the check at the end catches a loop
  // that silently skips cases.
  int checked = 0;
  for (SuiteId primary : {kSuiteBase, kSuiteStrong, kSuiteUltra}) {
    // Bits 0 to 2 of the mask select suites 1 to 3 as further key sets.
    for (unsigned mask = 0; mask < 8; ++mask) {
      std::vector<SuiteKeySet> extras;
      for (SuiteId s = 1; s <= 3; ++s) {
        if ((mask >> (s - 1) & 1) && s != primary) extras.push_back(key_set(s));
      }
      // Masks that include the primary's own bit are skipped, which leaves four of the eight masks
      // for each primary.
      if ((mask >> (primary - 1) & 1)) continue;  // would repeat the primary suite
      // The account id and the serial (mask + 1) vary with the mask, so every certificate differs.
      DeviceCert draft = draft_cert("acct-" + std::to_string(mask), "d\xc3\xa9vice", mask + 1,
                                    key_set(primary));
      draft.extra_keys = extras;
      // Bit 0 of the mask drives the manager flag, so both values occur across the cases.
      draft.manager = mask & 1;
      draft.not_before = -5;  // written as u64, read back as the same signed value
      DeviceCert cert = issued(draft);
      Bytes bytes = *cert.encode();
      auto back = DeviceCert::decode(bytes);
      ASSERT_TRUE(back) << back.error().message();
      // The decoded record must equal the issued one field for field, and re-encoding it must
      // reproduce the bytes exactly.
      EXPECT_EQ(*back, cert);
      EXPECT_EQ(*back->encode(), bytes);
      ++checked;
    }
  }
  // Three primaries times four masks without the primary's bit gives 12.
  EXPECT_EQ(checked, 12);
}

// Builds a certificate body field by field so that each case breaks one rule.
struct BodyParts {
  // With the defaults the body is a valid version-1 body, which the "sound" case relies on.
  uint8_t version = 1;
  uint16_t suite = 1;
  std::string name = "laptop";
  uint8_t kind = 1;
  std::optional<uint16_t> primary_suite{};  // written in version-2 layout when set
  // key_set returns a reference, so the pointer stays valid for the whole test.
  const SuiteKeySet* primary = &key_set(1);
  std::vector<std::pair<uint16_t, const SuiteKeySet*>> extras{};
  std::optional<uint8_t> count{};  // overrides the number of extras written
  bool trailing_in_body = false;
  bool trailing_after_record = false;

  // Writes the fields in certificate order: version, issuer suite, three strings, kind, then fixed
  // numeric fields. The version-2 layout additionally writes the primary suite before the primary
  // keys, and a count plus its suite-tagged sets after them.
  Bytes encode() const {
    CanonWriter w;
    w.put_u8(version).put_u16(suite).put_string("acct").put_string("dev").put_string(name);
    w.put_u8(kind).put_u64(1).put_u64(0).put_u64(100).put_u32(0);
    if (primary_suite) w.put_u16(*primary_suite);
    w.put_bytes(primary->verifying_key.to_bytes()).put_bytes(primary->kem_public_key.to_bytes());
    if (primary_suite) {
      // The count override lets the written count disagree with the number of sets that actually
      // follow.
      w.put_u8(count.value_or(static_cast<uint8_t>(extras.size())));
      for (auto [s, set] : extras) {
        w.put_u16(s).put_bytes(set->verifying_key.to_bytes()).put_bytes(set->kem_public_key.to_bytes());
      }
    }
    // This extra byte sits inside the length-prefixed body, so it is the body reader that must
    // reject it.
    if (trailing_in_body) w.put_u8(0);
    Bytes body = *w.into_bytes();
    CanonWriter record;
    // The record is the length-prefixed body followed by ten 0xaa bytes where the signature goes.
    // The sound case decodes anyway, so decode does not verify the signature.
    record.put_bytes(body).put_bytes(Bytes(10, 0xaa));
    if (trailing_after_record) record.put_u8(0);
    return *record.into_bytes();
  }
};

TEST(DeviceCert, DecodeRefusals) {
  const SuiteKeySet* s1 = &key_set(1);
  const SuiteKeySet* s2 = &key_set(2);
  // Cases without an exact error rely on a parser's Malformed: "keys of another suite" pairs a
  // suite-2 issuer with suite-1 key bytes, and "count beyond the sets" promises two sets but
  // writes one, so the reader runs out. "version 2 without need" is refused because version 1
  // could encode the same certificate.
  const struct {
    const char* name;
    BodyParts parts;
    std::optional<IdentityError> error;
  } cases[] = {
      {"sound version 1", {}, std::nullopt},
      {"version 0", {.version = 0}, IdentityError::malformed("cert version")},
      {"version 3", {.version = 3}, IdentityError::malformed("cert version")},
      {"issuer suite 0", {.suite = 0}, CryptoError::unsupported_suite(0)},
      {"issuer suite 4", {.suite = 4}, CryptoError::unsupported_suite(4)},
      {"name not utf-8", {.name = "\xff"}, std::nullopt},
      {"kind 0", {.kind = 0}, IdentityError::malformed("device kind")},
      {"kind 6", {.kind = 6}, IdentityError::malformed("device kind")},
      {"primary suite 9", {.version = 2, .primary_suite = 9}, CryptoError::unsupported_suite(9)},
      {"keys of another suite", {.suite = 2}, std::nullopt},
      {"five further sets", {.version = 2, .primary_suite = 1, .count = 5},
       IdentityError::malformed("too many suite key sets")},
      {"further set of suite 0", {.version = 2, .primary_suite = 1, .extras = {{0, s2}}},
       CryptoError::unsupported_suite(0)},
      {"count beyond the sets", {.version = 2, .primary_suite = 1, .extras = {{2, s2}}, .count = 2},
       std::nullopt},
      {"byte after the body", {.trailing_in_body = true}, CryptoError::malformed("trailing bytes")},
      {"byte after the record", {.trailing_after_record = true},
       CryptoError::malformed("trailing bytes")},
      {"further set of the primary suite", {.version = 2, .primary_suite = 1, .extras = {{1, s1}}},
       IdentityError::malformed("cert suite key sets")},
      {"two further sets of one suite",
       {.version = 2, .primary_suite = 1, .extras = {{2, s2}, {2, s2}}},
       IdentityError::malformed("cert suite key sets")},
      {"version 2 without need", {.version = 2, .primary_suite = 1},
       IdentityError::malformed("non-canonical cert version")},
  };
  for (const auto& c : cases) {
    auto r = DeviceCert::decode(c.parts.encode());
    // Only cases whose name starts with "sound" are expected to decode.
    if (std::string_view(c.name).starts_with("sound")) {
      EXPECT_TRUE(r) << c.name << ": " << r.error().message();
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    expect_error(r.error(), c.error, c.name);
  }
  // A version-1 body relabelled as version 2 reads the first key's length as a suite.
  EXPECT_FALSE(DeviceCert::decode(BodyParts{.version = 2}.encode()));
  // A truncated record.
  Bytes sound = BodyParts{}.encode();
  // Dropping the last byte truncates the signature field, so the record no longer reads.
  sound.pop_back();
  EXPECT_FALSE(DeviceCert::decode(sound));
}

TEST(DeviceCert, IssueRefusals) {
  // Starts from a default draft and applies one change, so each case differs from a valid draft in
  // a single field.
  auto with = [](auto change) {
    DeviceCert d = draft_cert("acct", "dev");
    change(d);
    return d;
  };
  // The verifying key is of suite 2 while the KEM key is of suite 1, so one set spans two suites.
  const SuiteKeySet mixed{key_set(2).verifying_key, key_set(1).kem_public_key};
  const struct {
    const char* name;
    DeviceCert draft;
    std::optional<IdentityError> error;  // none: issued
  } cases[] = {
      {"name of 128 bytes", with([](DeviceCert& d) { d.name = std::string(128, 'n'); }), {}},
      {"name of 129 bytes", with([](DeviceCert& d) { d.name = std::string(129, 'n'); }),
       IdentityError::malformed("field too long")},
      {"account id of 129 bytes", with([](DeviceCert& d) { d.account_id = std::string(129, 'a'); }),
       IdentityError::malformed("field too long")},
      {"empty window", with([](DeviceCert& d) { d.not_after = d.not_before; }),
       IdentityError::malformed("validity window")},
      {"primary of two suites", with([&](DeviceCert& d) { d.primary = mixed; }),
       IdentityError::malformed("cert key suites differ")},
      {"five further sets", with([](DeviceCert& d) { d.extra_keys.assign(5, key_set(2)); }),
       IdentityError::malformed("too many suite key sets")},
      {"further set of mixed suites", with([&](DeviceCert& d) { d.extra_keys = {mixed}; }),
       IdentityError::malformed("cert suite key sets")},
      {"further set of the primary suite", with([](DeviceCert& d) { d.extra_keys = {key_set(1, 1)}; }),
       IdentityError::malformed("cert suite key sets")},
  };
  for (const auto& c : cases) {
    auto r = DeviceCert::issue(aik(), c.draft);
    // A case with no error must issue; this also pins the 128-byte name limit as inclusive.
    if (!c.error) {
      EXPECT_TRUE(r) << c.name;
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), *c.error) << c.name << ": " << r.error().message();
  }
  // The decoder takes names longer than issuing allows.
  DeviceCert long_name = issued(draft_cert("acct", "dev"));
  long_name.name = std::string(300, 'n');
  EXPECT_TRUE(DeviceCert::decode(*long_name.encode()));
}

TEST(DeviceCert, KeyLookupAndWindow) {
  DeviceCert draft = draft_cert("acct", "dev");
  draft.extra_keys = {key_set(3), key_set(2)};
  DeviceCert cert = issued(draft);
  // Lookup goes by suite, not by position: suite 2 is the second further set because the draft
  // lists suite 3 first. An unknown suite gives null.
  EXPECT_EQ(cert.keys_for_suite(1), &cert.primary);
  EXPECT_EQ(cert.keys_for_suite(2), &cert.extra_keys[1]);
  EXPECT_EQ(cert.keys_for_suite(4), nullptr);
  // key_sets returns the primary first, then the further sets in stored order.
  EXPECT_EQ(cert.key_sets(), (std::vector<const SuiteKeySet*>{&cert.primary, &cert.extra_keys[0],
                                                               &cert.extra_keys[1]}));

  // Issued at time 1,000,000, the certificate runs from 999,700 to 32,536,000, and its suite
  // follows the suite-1 primary keys.
  auto fresh = issue_device_cert(aik(), draft_cert("acct", "dev"), 1'000'000);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->not_before, 1'000'000 - 300);
  EXPECT_EQ(fresh->not_after, 1'000'000 + 31'536'000);
  EXPECT_EQ(fresh->suite, 1);
}

TEST(DeviceKind, Names) {
  // Name lookup is case-sensitive: "Desktop" is unknown. A kind with no name, such as 6, gives an
  // empty string.
  EXPECT_EQ(device_kind_from_name("cli"), 5);
  EXPECT_EQ(device_kind_from_name("desktop"), 1);
  EXPECT_EQ(device_kind_from_name("Desktop"), std::nullopt);
  EXPECT_EQ(device_kind_name(2), "mobile");
  EXPECT_EQ(device_kind_name(6), "");
}

TEST(Revocation, RoundTripAndRefusals) {
  DeviceCert cert = issued(draft_cert("acct", "dev"));
  // The revocation binds the certificate's fingerprint and copies its device id.
  auto revocation = issue_revocation(aik(), cert, 0, 1234);
  ASSERT_TRUE(revocation);
  EXPECT_EQ(revocation->cert_fp, *cert.fingerprint());
  EXPECT_EQ(revocation->device_id, "dev");
  Bytes bytes = *revocation->encode();
  auto back = Revocation::decode(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *revocation);
  EXPECT_EQ(*back->encode(), bytes);

  auto with_body = [&](auto change) {
    Revocation r = *revocation;
    change(r);
    return *r.encode();
  };
  // Reason 5 passes encoding but is refused by the decoder.
  Bytes reason5 = with_body([](Revocation& r) { r.reason = 5; });
  EXPECT_EQ(Revocation::decode(reason5).error(), IdentityError::malformed("revocation reason"));
  Bytes version2 = *revocation->encode();
  version2[4] = 2;  // first body byte, after the body's length
  EXPECT_EQ(Revocation::decode(version2).error(), IdentityError::malformed("revocation version"));
  // A byte after a complete record is refused as a crypto-level malformed input, wrapped in
  // IdentityError.
  bytes.push_back(0);
  EXPECT_EQ(Revocation::decode(bytes).error(), IdentityError(CryptoError::malformed("trailing bytes")));

  // Reason names map to fixed numbers; "Lost" with a capital gives 0.
  EXPECT_EQ(revocation_reason_from_text("compromised"), 2);
  EXPECT_EQ(revocation_reason_from_text("superseded"), 4);
  EXPECT_EQ(revocation_reason_from_text("Lost"), 0);
}

}  // namespace
}  // namespace vova::client
