#include "vova/client/vault/file_naming.h"

#include <gtest/gtest.h>

namespace vova::client {
namespace {

TEST(FileNamingTest, MimeTypeComesFromTheLastExtension) {
  struct Case {
    const char* name;
    std::optional<std::string> mime;
  };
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

}  // namespace
}  // namespace vova::client
