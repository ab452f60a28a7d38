#include "common/unicode_text.h"

#include <gtest/gtest.h>

namespace vova::client {
namespace {

TEST(UnicodeTextTest, LowerCasesEveryScriptWithFullMappingsAndFinalSigma) {
  struct Case {
    const char* text;
    const char* lower;
  };
  const Case cases[] = {
      {"Report.PDF", "report.pdf"},
      {"", ""},
      {"ÀÉÎÕÜ ÇÑ", "àéîõü çñ"},
      {"ÆØÅ Straße", "æøå straße"},
      {"İstanbul", "i\u0307stanbul"},              // one letter becomes two
      {"ДОКУМЕНТЫ", "документы"},
      {"ΟΔΟΣ ΚΑΙ", "οδος και"},                  // a sigma ending a word takes the final form
      {"ΟΔΟΣ.pdf", "οδοσ.pdf"},                  // a full stop is case-ignorable: not the end
      {"ΣΟΦΙΑ", "σοφια"},                         // not at the end of a word
      {"Σ", "σ"},                                  // no letter before it
      {"ΑΣ'Α", "ασ'α"},                            // an apostrophe does not end the word
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},    // U+10400 DESERET CAPITAL LONG I
      {"Ａ Ｂ", "ａ ｂ"},                          // full-width letters
      {"\xFF" "AB\xC3", "\xFF" "ab\xC3"},          // ill-formed bytes are kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unicode_lower(c.text), c.lower) << c.text;
  }
}

TEST(UnicodeTextTest, ReplacesIllFormedSequencesWithTheReplacementCharacter) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"plain.txt", "plain.txt"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"cut\xE2\x82", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.bytes), c.text);
  }
}

}  // namespace
}  // namespace vova::client
