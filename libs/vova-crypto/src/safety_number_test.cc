/*
 * Checks digit rendering on fixed digests, independence from argument order, one value computed
 * outside this code, and the hex short form.
 */
#include "vova/crypto/safety_number.h"

#include <gtest/gtest.h>

#include <array>

#include "vova/crypto/hash.h"

namespace vova {
namespace {

using Fp = std::array<uint8_t, 48>;

// Builds a 48-byte fingerprint whose byte i is byte(i); the lambdas convert to the function
// pointer because they capture nothing.
Fp filled(uint8_t (*byte)(size_t)) {
  Fp f;
  for (size_t i = 0; i < f.size(); ++i) f[i] = byte(i);
  return f;
}

TEST(SafetyNumber, Digits) {
  struct Case {
    Fp digest;
    const char* digits;
  };
  // All 0xFF: a 5-byte window is 2^40 - 1 = 1099511627775, giving 27775; the last window has 4
  // bytes, 4294967295, giving 67295.
  const Case cases[] = {
      {filled([](size_t i) { return static_cast<uint8_t>(i); }),
       "09060 50280 91500 32720 73940 15160 56380 97600 38820 80040 21260 58447"},
      {filled([](size_t) { return uint8_t{0xFF}; }),
       "27775 27775 27775 27775 27775 27775 27775 27775 27775 27775 27775 67295"},
      {filled([](size_t) { return uint8_t{0}; }),
       "00000 00000 00000 00000 00000 00000 00000 00000 00000 00000 00000 00000"},
  };
  for (const Case& c : cases) EXPECT_EQ(safety_number_digits(c.digest), c.digits);
}

TEST(SafetyNumber, HashesTheSmallerFingerprintFirst) {
  struct Case {
    const char* name;
    Fp smaller;
    Fp larger;
  };
  Fp base = filled([](size_t i) { return static_cast<uint8_t>(i * 7); });
  Fp last_byte = base;
  // base and last_byte differ only in byte 47, so every earlier byte ties.
  last_byte[47] += 1;
  Fp low = base, high = base;
  low[0] = 0x7F;
  high[0] = 0x80;  // unsigned: 0x80 sorts after 0x7F
  const Case cases[] = {
      {"last byte decides", base, last_byte},
      {"bytes compare unsigned", low, high},
      {"equal", base, base},
  };
  for (const Case& c : cases) {
    const std::string expected =
        safety_number_digits(labelled_hash("vova/v1/safety-number", {c.smaller, c.larger}));
    EXPECT_EQ(compute_safety_number(c.smaller, c.larger), expected) << c.name;
    EXPECT_EQ(compute_safety_number(c.larger, c.smaller), expected) << c.name;
    // 12 groups of 5 digits plus 11 spaces make 71 characters.
    EXPECT_EQ(expected.size(), 71u);
  }
}

// Computed independently with Python's hashlib over the frame
// u32be(21) "vova/v1/safety-number" u64be(48) smaller u64be(48) larger.
TEST(SafetyNumber, KnownValue) {
  Fp a = filled([](size_t i) { return static_cast<uint8_t>(i * 7); });
  Fp b = a;
  // The larger fingerprint is passed first, so the expected value also depends on the sorting.
  b[47] += 1;
  EXPECT_EQ(compute_safety_number(b, a),
            "44274 87880 86377 16525 72552 05894 65982 19909 66719 14105 49572 64557");
}

TEST(ShortFingerprint, UpperCaseGroupsOfFourFromTheFirst16Bytes) {
  struct Case {
    Bytes fingerprint;
    const char* text;
  };
  // longer shares the first 16 bytes of sixteen and then holds 0xEE, which must not appear in the
  // output.
  Bytes sixteen(16), longer(48, 0xEE);
  for (uint8_t i = 0; i < 16; ++i) sixteen[i] = longer[i] = i;
  const Case cases[] = {
      {sixteen, "0001 0203 0405 0607 0809 0A0B 0C0D 0E0F"},
      {longer, "0001 0203 0405 0607 0809 0A0B 0C0D 0E0F"},
      {{0xAB, 0xCD, 0xEF}, "ABCD EF"},
      {{0xAB}, "AB"},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(short_fingerprint(c.fingerprint), c.text);
}

}  // namespace
}  // namespace vova
