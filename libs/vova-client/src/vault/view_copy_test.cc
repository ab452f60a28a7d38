#include "vova/client/vault/view_copy.h"

#include <gtest/gtest.h>

#include "vault/test_files.h"
#include "vova/client/vault/account_files.h"

namespace vova::client {
namespace {

namespace fs = std::filesystem;

std::string repeated(std::string_view unit, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += unit;
  return text;
}

TEST(ViewFileName, PeerChosenNamesBecomeSafeFileNames) {
  struct Case {
    const char* what;
    std::string name;
    std::string expected;
  };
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
      {"300 bytes of two-byte characters", repeated("\xC3\xA9", 150), repeated("\xC3\xA9", 127)},
      {"300 bytes of three-byte characters", repeated("\xE2\x82\xAC", 100),
       repeated("\xE2\x82\xAC", 85)},
      {"long hidden name", "." + std::string(300, 'a'), "file." + std::string(250, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = view_file_name(c.name);
    EXPECT_EQ(name, c.expected);
    EXPECT_LE(name.size(), 255u);
  }
}

class ViewCopyTest : public testing::VaultTest {};

TEST_F(ViewCopyTest, EachCopyGetsAFreshFolderInsideTheViewFolder) {
  auto first = create_view_file(client_, "a/b:c\\d.pdf");
  auto second = create_view_file(client_, "a/b:c\\d.pdf");
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_NE(first->parent_path(), second->parent_path());
  EXPECT_EQ(first->filename(), "a_b_c_d.pdf");
  EXPECT_EQ(first->parent_path().parent_path(), view_dir(client_));
  EXPECT_EQ(fs::file_size(*first), 0u);
  EXPECT_EQ(testing::mode_of(*first), 0600u);
}

}  // namespace
}  // namespace vova::client
