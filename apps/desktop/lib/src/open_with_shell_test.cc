/*
 * Checks when open_with_shell hands over the file and when it opens the file's folder instead.
 * Each case writes a file with its content and mode, calls open_with_shell with a launcher that
 * only records its argv, and expects exactly one "xdg-open" call on either the file or the scratch
 * folder. The file's mode must be unchanged afterwards. A directory and a missing file are checked
 * last.
 */
#include "vova/desktop/open_with_shell.h"

#include <gtest/gtest.h>

#include <fstream>

#include "two_profiles_test_support.h"

namespace vova::desktop {
namespace {

namespace fs = std::filesystem;

// Only what a viewer shows is handed over; anything else opens its folder, whatever it
// holds, and keeps its mode.
TEST(OpenWithShell, OnlyViewableFilesAreHandedOverAndKeepTheirMode) {
  testing::ScratchFolder folder;
  const fs::path dir = folder.path();
  constexpr fs::perms kReadWrite = fs::perms::owner_read | fs::perms::owner_write;
  struct Case {
    std::string name;
    std::string content;
    fs::perms mode;
    // true: the file's own path is launched; false: its folder is.
    bool handed_over;
  } cases[] = {
      {"report.pdf", "%PDF-1.7", kReadWrite, true},
      {"-rf notes.txt", "plain", fs::perms::owner_read, true},
      {"Photo.JPG", "\xff\xd8\xff", kReadWrite, true},
      {"clip.mp4", "....ftyp", kReadWrite, true},
      {"song.mp3", "ID3", kReadWrite, true},
      {"page.html", "<script>", kReadWrite, false},
      {"drawing.svg", "<svg onload=x>", kReadWrite, false},
      {"setup.msi", "\xd0\xcf\x11\xe0", kReadWrite, false},
      {"shortcut.lnk", "L", kReadWrite, false},
      {"app.jnlp", "<jnlp>", kReadWrite, false},
      {"archive.zip", "PK", kReadWrite, false},
      {"letter.docx", "PK", kReadWrite, false},
      {"no-extension", "plain", kReadWrite, false},
      {"x.desktop", "[Desktop Entry]\nExec=sh\n", fs::perms::owner_read, false},
      {"Launch.SH", "echo hi\n", fs::perms::owner_read, false},
      {"script.txt", "#!/bin/sh\n", fs::perms::owner_read, false},
      {"program.png", "\x7f" "ELF\x02\x01\x01", fs::perms::owner_read, false},
      {"tool.pdf", "%PDF-1.7", fs::perms::owner_all, false},
  };
  // Each case aims at one check: "-rf notes.txt" passes because the path is made absolute;
  // "script.txt" and "program.png" have viewable names but runnable content; "tool.pdf" is refused
  // only for its execute bits; "Photo.JPG" expects an upper-case extension to be recognized.
  for (const Case& c : cases) {
    const fs::path file = dir / c.name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its mode is set and open_with_shell reads it.
    std::ofstream(file, std::ios::binary) << c.content;
    fs::permissions(file, c.mode);
    std::vector<std::vector<std::string>> launched;
    open_with_shell(file, [&launched](const std::vector<std::string>& argv) { launched.push_back(argv); });
    const std::string opened = c.handed_over ? file.string() : dir.string();
    EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{{"xdg-open", opened}})) << c.name;
    // Reading the file's head and status must leave its mode as set, read-only ones included.
    EXPECT_EQ(fs::status(file).permissions(), c.mode) << c.name;
  }

  std::vector<std::vector<std::string>> launched;
  auto record = [&launched](const std::vector<std::string>& argv) { launched.push_back(argv); };
  open_with_shell(dir, record);                 // a folder opens itself
  // fs::status fails for a path that does not exist, so the file is refused and its folder opens.
  open_with_shell(dir / "gone.pdf", record);    // a missing file: its folder
  EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{{"xdg-open", dir.string()},
                                                             {"xdg-open", dir.string()}}));
}

}  // namespace
}  // namespace vova::desktop
