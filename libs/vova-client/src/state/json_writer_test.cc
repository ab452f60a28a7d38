// Strings are written in stretches between the characters that need escaping: the cases put
// those characters where a stretch boundary could drop or repeat text.
#include "vova/client/state/json_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vova::client::json_writer_test {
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

struct Pieces final : JsonSink {
  std::vector<std::string> taken;
  void take(std::string_view piece) override { taken.emplace_back(piece); }
};

void write_document(JsonWriter& writer) {
  writer.begin_object();
  writer.key("list");
  writer.begin_array();
  for (int i = 0; i < 20; ++i) {
    writer.begin_object();
    writer.key("n");
    writer.i64(-i);
    writer.key("text");
    writer.string("line\n" + std::string(static_cast<size_t>(i), 'x'));
    writer.end_object();
  }
  writer.end_array();
  writer.key("empty");
  writer.null();
  writer.end_object();
}

// A streamed text is the whole text cut into pieces of at least the piece size (the last
// one aside), whatever that size.
TEST(JsonWriterStreaming, PiecesJoinToTheWholeText) {
  std::string whole;
  JsonWriter whole_writer(whole);
  write_document(whole_writer);
  for (size_t piece_size : {size_t{1}, size_t{7}, size_t{100}, whole.size() * 2}) {
    Pieces pieces;
    SecretText buffer;
    JsonWriter writer(buffer, pieces, piece_size);
    write_document(writer);
    writer.flush();
    EXPECT_TRUE(buffer.empty());
    std::string joined;
    for (size_t i = 0; i < pieces.taken.size(); ++i) {
      EXPECT_FALSE(pieces.taken[i].empty()) << piece_size;
      if (i + 1 < pieces.taken.size()) EXPECT_GE(pieces.taken[i].size(), piece_size);
      joined += pieces.taken[i];
    }
    EXPECT_EQ(joined, whole) << piece_size;
  }
}

}  // namespace
}  // namespace vova::client::json_writer_test
