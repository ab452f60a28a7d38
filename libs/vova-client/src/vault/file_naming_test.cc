/*
 * Table tests for the naming helpers. mime_for_path must use only the text after the last dot,
 * ignoring case. display_file_name must return the last real path component, or "file" when there
 * is none. safe_file_name must turn any peer-chosen name into one bare name of at most 255 bytes,
 * which a second pass leaves unchanged.
 */
#include "vova/client/vault/file_naming.h"

#include <gtest/gtest.h>

namespace vova::client {
namespace {

TEST(FileNamingTest, MimeTypeComesFromTheLastExtension) {
  struct Case {
    const char* name;
    std::optional<std::string> mime;
  };
  // "photo.jpg.exe" shows that an earlier extension never counts, and "ends.with.dot." gives an
  // empty extension that matches nothing.
  const Case cases[] = {
      {"Report.PDF", "application/pdf"},
      {"photo.JpEg", "image/jpeg"},
      {"clip.mov", "video/quicktime"},
      {"sheet.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"pdf", "application/pdf"},  // no dot: the whole name is the extension
      {"archive.tar.gz", std::nullopt},
      {"README", std::nullopt},
      {"ends.with.dot.", std::nullopt},
      {"", std::nullopt},
      {"photo.jpg.exe", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(mime_for_path(c.name), c.mime) << c.name;
}

TEST(FileNamingTest, DisplayNameIsTheLastComponent) {
  struct Case {
    std::filesystem::path path;
    std::string name;
  };
  // Ill-formed bytes are expected back as a replacement sequence, not dropped.
  const Case cases[] = {
      {"/home/me/Report.PDF", "Report.PDF"},
      {"relative/notes.txt", "notes.txt"},
      {"plain", "plain"},
      {"/home/me/docs/", "docs"},
      {"/home/me/docs/.", "docs"},
      {"/home/me/..", "file"},
      {"/", "file"},
      {"", "file"},
      {"/tmp/caf\xE9.txt", "caf\xEF\xBF\xBD.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_file_name(c.path), c.name) << c.path;
}

// Builds `times` copies of unit, for names longer than the 255-byte limit.
std::string repeated_unit(std::string_view unit, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += unit;
  return text;
}

TEST(FileNamingTest, PeerChosenNamesBecomeSafeBareFileNames) {
  struct Case {
    const char* what;
    std::string name;
    std::string expected;
  };
  // 100 three-byte characters make 300 bytes, and a cut at 255 falls on a character boundary,
  // leaving 85. A dot followed by 300 letters first gains the "file" prefix and is then cut to 255
  // bytes: five bytes of "file." plus 250 letters.
  const Case cases[] = {
      {"separators", "a/b:c\\d.pdf", "a_b_c_d.pdf"},
      {"hidden file", ".env", "file.env"},
      {"parent folder", "..", "file.."},
      {"empty", "", "file"},
      {"NUL inside", std::string("a\0b.txt", 7), "a_b.txt"},
      {"control characters", "line\nbreak\t\x7f.txt", "line_break__.txt"},
      {"ill-formed UTF-8", "caf\xE9.txt", "caf\xEF\xBF\xBD.txt"},
      {"unchanged", "Report 2024 (final) \xC3\xA9t\xC3\xA9.pdf",
       "Report 2024 (final) \xC3\xA9t\xC3\xA9.pdf"},
      // 150 two-byte characters: 255 bytes would split the last, so 254 remain.
      {"300 bytes of two-byte characters", repeated_unit("\xC3\xA9", 150), repeated_unit("\xC3\xA9", 127)},
      {"300 bytes of three-byte characters", repeated_unit("\xE2\x82\xAC", 100),
       repeated_unit("\xE2\x82\xAC", 85)},
      {"long hidden name", "." + std::string(300, 'a'), "file." + std::string(250, 'a')},
      {"climbing out", "../../.bashrc", "file.._.._.bashrc"},
      {"into a folder", ".config/autostart/x.desktop", "file.config_autostart_x.desktop"},
      {"a device name of another system", "CON", "CON"},
      {"right-to-left override", "invoice\xE2\x80\xAE" "fdp.exe", "invoice_fdp.exe"},
      {"zero-width space and joiner", "a\xE2\x80\x8B" "b\xE2\x80\x8D.txt", "a_b_.txt"},
      {"isolates and byte-order mark", "\xE2\x81\xA6x\xE2\x81\xA9\xEF\xBB\xBF", "_x__"},
      {"C1 control", "a\xC2\x85" "b", "a_b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = safe_file_name(c.name);
    EXPECT_EQ(name, c.expected);
    EXPECT_LE(name.size(), 255u);
    // An output never starts with a dot and holds no byte that gets replaced, so "file.." gains no
    // second prefix.
    EXPECT_EQ(safe_file_name(name), name) << "a second pass changes it again";
  }
}

}  // namespace
}  // namespace vova::client
