/*
 * Tests the suite key set codec: lists of zero, one and two sets survive encode then decode
 * unchanged, each malformed input is refused with its expected error, and encoding refuses an
 * oversized list.
 */
#include "vova/client/identity/suite_key_set.h"

#include <gtest/gtest.h>

#include <optional>

#include "identity/test_keys.h"
#include "vova/crypto/canon.h"

namespace vova::client {
namespace {

using testing::key_set;

TEST(SuiteKeySets, RoundTrip) {
  for (const std::vector<SuiteKeySet>& sets :
       {std::vector<SuiteKeySet>{}, std::vector{key_set(2)}, std::vector{key_set(3), key_set(2)}}) {
    auto bytes = encode_suite_key_sets(sets);
    ASSERT_TRUE(bytes);
    auto back = decode_suite_key_sets(*bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, sets);
  }
  // An empty list is just its count byte, zero.
  EXPECT_EQ(*encode_suite_key_sets({}), Bytes{0});
}

// One list per refusal, built by hand so each breaks exactly one rule.
TEST(SuiteKeySets, DecodeRefusals) {
  // Writes the frame directly, bypassing the encoder's checks; count_extra makes the count claim
  // more sets than follow, and trailing appends one stray byte.
  auto list = [](std::initializer_list<std::pair<uint16_t, const SuiteKeySet*>> sets,
                 uint8_t count_extra = 0, bool trailing = false) {
    CanonWriter w;
    w.put_u8(static_cast<uint8_t>(sets.size() + count_extra));
    for (auto [suite, set] : sets) {
      w.put_u16(suite).put_bytes(set->verifying_key.to_bytes()).put_bytes(set->kem_public_key.to_bytes());
    }
    if (trailing) w.put_u8(0);
    return *w.into_bytes();
  };
  const SuiteKeySet& s1 = key_set(1);
  const SuiteKeySet& s2 = key_set(2);
  // "five sets" is only a count byte, so it shows the count is checked before any set is read;
  // "keys of another suite" puts suite-1 keys under suite 2, which the key parser refuses.
  const struct {
    const char* name;
    Bytes bytes;
    std::optional<IdentityError> error;  // none: the reader's or key parser's own Malformed
  } cases[] = {
      {"five sets", Bytes{5}, IdentityError::malformed("too many suite key sets")},
      {"suite 1", list({{1, &s1}}), IdentityError::malformed("suite key sets")},
      {"suite 0", list({{0, &s2}}), CryptoError::unsupported_suite(0)},
      {"suite 4", list({{4, &s2}}), CryptoError::unsupported_suite(4)},
      {"repeated suite", list({{2, &s2}, {2, &s2}}), IdentityError::malformed("suite key sets")},
      {"keys of another suite", list({{2, &s1}}), std::nullopt},
      {"trailing byte", list({{2, &s2}}, 0, true), CryptoError::malformed("trailing bytes")},
      {"count beyond sets", list({{2, &s2}}, 1), std::nullopt},
      {"empty input", Bytes{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = decode_suite_key_sets(c.bytes);
    ASSERT_FALSE(r) << c.name;
    if (c.error) {
      EXPECT_EQ(r.error(), *c.error) << c.name << ": " << r.error().message();
    } else {
      EXPECT_EQ(r.error().kind(), IdentityErrorKind::Crypto) << c.name;
      EXPECT_EQ(r.error().crypto().kind(), CryptoErrorKind::Malformed) << c.name;
    }
  }
}

TEST(SuiteKeySets, EncodeRefusesMoreThanFour) {
  // Five copies of one suite: the encoder checks only the count, so the repetition plays no part
  // here.
  std::vector<SuiteKeySet> five(5, key_set(2));
  EXPECT_EQ(encode_suite_key_sets(five).error(), IdentityError::malformed("too many suite key sets"));
}

}  // namespace
}  // namespace vova::client
