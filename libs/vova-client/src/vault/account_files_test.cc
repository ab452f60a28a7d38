/*
 * Tests the account folder helpers on a real profile folder from the VaultTest fixture:
 * containment checks with symlinks, look-alike sibling folders and missing paths; the form and
 * privacy of temporary names; and clearing protected views.
 */
#include "vova/client/vault/account_files.h"

#include <gtest/gtest.h>

#include "vault/test_files.h"

namespace vova::client {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::write_file;

class AccountFilesTest : public testing::VaultTest {};

TEST_F(AccountFilesTest, InsideTheAccountFolderIsDecidedOnResolvedComponents) {
  write_file(profile() / "keystore.json.bak", "x");
  fs::create_directory(outside("profile-old"));
  write_file(outside("profile-old") / "file", "x");
  fs::create_directory_symlink(profile(), outside("link-to-profile"));
  fs::create_symlink(profile() / "keystore.json", outside("link-to-keystore"));
  write_file(outside("plain"), "x");

  struct Case {
    fs::path path;
    bool inside_existing;  // the input test
    bool inside_output;    // the test of a path about to be written
  };
  // A missing path under the profile fails the existing-path test, since it cannot be resolved,
  // but passes the output test. "profile-old/../profile" resolves into the profile, while the
  // sibling profile-old is outside although it shares the prefix text.
  const Case cases[] = {
      {profile(), true, true},
      {profile() / "keystore.json", true, true},
      {profile() / "missing", false, true},
      {profile() / "tmp" / "new" / "file", false, true},
      {outside("link-to-profile") / "state.bin", true, true},
      {outside("link-to-profile") / "new-file", false, true},
      {outside("link-to-keystore"), true, true},
      {outside("profile-old") / ".." / "profile" / "state.bin", true, true},
      {outside("profile-old") / "file", false, false},
      {outside("profile-old") / "new-file", false, false},
      {outside("plain"), false, false},
      {outside("missing"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_inside_account_dir(client_, c.path), c.inside_existing);
    EXPECT_EQ(is_output_inside_account_dir(client_, c.path), c.inside_output);
    auto refused = refuse_output_in_account_dir(client_, c.path);
    // Refusal happens exactly when the output test says inside.
    EXPECT_EQ(refused.has_value(), !c.inside_output);
    if (!refused) {
      EXPECT_EQ(refused.error().message(), "invalid input: cannot write into the account folder");
    }
  }
}

TEST_F(AccountFilesTest, TempPathsAreFreshNamesInAPrivateFolder) {
  auto first = temp_path(client_, "dl");
  auto second = temp_path(client_, "dl");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(first->parent_path(), profile() / "tmp");
  // Three characters of "dl-" plus a 36-character UUID; temp_path creates no file, only the 0700
  // tmp folder.
  EXPECT_EQ(first->filename().string().size(), 3u + 36u);
  EXPECT_EQ(first->filename().string().substr(0, 3), "dl-");
  EXPECT_FALSE(fs::exists(*first));
  EXPECT_EQ(mode_of(profile() / "tmp"), 0700u);
  EXPECT_EQ(view_dir(client_), profile() / "tmp" / "view");
}

TEST_F(AccountFilesTest, ClearViewsRemovesCopiesAndTheFolderAndSavesTheEmptyList) {
  ASSERT_TRUE(make_private_dir(view_dir(client_)));
  EXPECT_EQ(mode_of(view_dir(client_)), 0700u);
  const fs::path kept = view_dir(client_) / "a.pdf";
  const fs::path stray = view_dir(client_) / "unlisted.png";
  const fs::path elsewhere = profile() / "tmp" / "b.jpg";
  write_file(kept, "a");
  write_file(stray, "b");
  write_file(elsewhere, "c");
  // Three listed views: one in the view folder, one elsewhere under tmp and one that never
  // existed. The unlisted file in the view folder goes with the folder.
  client_.state().protected_views = {
      {kept.string(), 10}, {elsewhere.string(), 20}, {(view_dir(client_) / "gone").string(), 30}};

  ASSERT_TRUE(clear_views(client_));
  EXPECT_TRUE(client_.state().protected_views.empty());
  EXPECT_FALSE(fs::exists(view_dir(client_)));
  EXPECT_FALSE(fs::exists(elsewhere));

  // The empty list was saved, and a second run with nothing to delete succeeds.
  auto reopened = open_account(profile(), testing::fast_protector("pw"));
  ASSERT_TRUE(reopened);
  EXPECT_TRUE(reopened->state().protected_views.empty());
  EXPECT_TRUE(clear_views(client_));
}

}  // namespace
}  // namespace vova::client
