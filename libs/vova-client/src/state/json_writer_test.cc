// Strings are written in stretches between the characters that need escaping: the cases put
// those characters where a stretch boundary could drop or repeat text.
#include "vova/client/state/json_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vova::client {
namespace {

struct Case {
  const char* name;
  std::string_view text;
  std::string_view written;
};

TEST(JsonWriterStrings, EscapesAtStretchBoundaries) {
  const Case cases[] = {
      {"empty", "", R"("")"},
      {"plain only", "abc/\x7f\xc3\xa9", "\"abc/\x7f\xc3\xa9\""},
      {"escape first", "\"ab", R"("\"ab")"},
      {"escape last", "ab\\", R"("ab\\")"},
      {"escapes only", "\n\"\x01", R"("\n\"\u0001")"},
      {"escapes between stretches", "a\tb\x1f" "c", R"("a\tb\u001fc")"},
      {"nul inside", std::string_view("a\0b", 3), R"("a\u0000b")"},
  };
  for (const Case& c : cases) {
    std::string plain;
    JsonWriter(plain).string(c.text);
    EXPECT_EQ(plain, c.written) << c.name;
    SecretText secret;
    JsonWriter(secret).string(c.text);
    EXPECT_EQ(std::string_view(secret), c.written) << c.name;
  }
}

}  // namespace
}  // namespace vova::client
