/*
 * Tests the suite helpers and CryptoError texts by table. It covers the text of each error kind,
 * the names of known and unknown suites, level parsing in any ASCII case, refusal of every other
 * text with suite 0, and checks against accepted lists.
 */
#include "vova/crypto/suite.h"

#include <gtest/gtest.h>

#include <string>

namespace vova {
namespace {

TEST(CryptoError, Messages) {
  struct Case {
    CryptoError error;
    const char* text;
  };
  // The suite appears as four lower-case hex digits: 258 gives 0x0102 and 43981 gives 0xabcd.
  const Case cases[] = {
      {CryptoError::unsupported_suite(0), "unsupported cryptographic suite 0x0000"},
      {CryptoError::unsupported_suite(7), "unsupported cryptographic suite 0x0007"},
      {CryptoError::unsupported_suite(258), "unsupported cryptographic suite 0x0102"},
      {CryptoError::unsupported_suite(43981), "unsupported cryptographic suite 0xabcd"},
      {CryptoError::unsupported_suite(65535), "unsupported cryptographic suite 0xffff"},
      {CryptoError::malformed("truncated input"),
       "malformed cryptographic input: truncated input"},
      {CryptoError::authentication_failed(), "authentication failed"},
      {CryptoError::signature_invalid(), "signature verification failed"},
      {CryptoError::rng_failure(), "random number generator failure"},
      {CryptoError::key_derivation_failed(), "key derivation failure"},
      {CryptoError::non_contributory(), "non-contributory key agreement"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

// Numbers outside 1 to 3, including 0 and 65535, fall to "unknown" in both functions.
TEST(Suite, Names) {
  struct Case {
    SuiteId suite;
    const char* level;
    const char* name;
  };
  const Case cases[] = {
      {1, "base", "VOVA-HYB1"},     {2, "strong", "VOZERO-STRONG"},
      {3, "ultra", "VOZERO-ULTRA"}, {0, "unknown", "unknown"},
      {4, "unknown", "unknown"},    {65535, "unknown", "unknown"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(suite_level_name(c.suite), c.level) << c.suite;
    EXPECT_EQ(suite_name(c.suite), c.name) << c.suite;
  }
}

TEST(Suite, ParsesLevelNamesInAnyAsciiCase) {
  struct Case {
    const char* text;
    SuiteId suite;
  };
  const Case cases[] = {
      {"base", 1},          {"BASE", 1},         {"standard", 1},     {"Standard", 1},
      {"strong", 2},        {"STRONG", 2},       {"sTrOnG", 2},       {"ultra", 3},
      {"ultra-strong", 3},  {"ultra_strong", 3}, {"Ultra_Strong", 3}, {"ULTRA-STRONG", 3},
  };
  for (const Case& c : cases) {
    auto parsed = parse_security_level(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.suite) << c.text;
  }
}

// Embedded spaces, newlines and bytes above 0x7F are not folded or stripped. "BAS" followed by two
// such bytes lowers to "bas" plus those bytes and still fails. The five-byte "base\0" fails
// because its embedded NUL is compared too.
TEST(Suite, RefusesEverythingElseWithSuiteZero) {
  const std::string refused[] = {
      "ultra strong", "ultrastrong", " base",     "base ",  "strong\n", "",
      "2",            "basé",        "\xc3\x89" "lite", "BAS\xc3\x89", std::string("base\0", 5),
  };
  for (const std::string& text : refused) {
    auto parsed = parse_security_level(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error(), CryptoError::unsupported_suite(0)) << text;
    EXPECT_EQ(parsed.error().message(), "unsupported cryptographic suite 0x0000");
  }
}

TEST(Suite, ChecksAgainstTheAcceptedList) {
  struct Case {
    AcceptedSuites accepted;
    uint16_t suite;
    bool allowed;
  };
  // Lists holding 0 and 4 still refuse them because of the range check, and an empty list refuses
  // suite 1.
  const Case cases[] = {
      {{1, 2, 3}, 3, true},  {{1, 2, 3}, 1, true},  {{1, 3}, 2, false},
      {{0, 1, 2, 3, 4}, 0, false}, {{0, 1, 2, 3, 4}, 4, false}, {{}, 1, false},
      {{1, 2, 3}, 65535, false},
  };
  for (const Case& c : cases) {
    auto checked = check_suite_allowed(c.accepted, c.suite);
    if (c.allowed) {
      ASSERT_TRUE(checked.has_value()) << c.suite;
      EXPECT_EQ(*checked, c.suite);
    } else {
      ASSERT_FALSE(checked.has_value()) << c.suite;
      // A refusal reports the number that was asked for, not 0.
      EXPECT_EQ(checked.error(), CryptoError::unsupported_suite(c.suite));
    }
  }
}

// The list must come back in the order 1, 2, 3.
TEST(Suite, SupportedSuitesInOrder) {
  EXPECT_EQ(supported_suites(), (AcceptedSuites{1, 2, 3}));
}

}  // namespace
}  // namespace vova
