/*
 * Checks create_view_file against the client that the vault test fixture sets up.
 */
#include "vova/client/vault/view_copy.h"

#include <gtest/gtest.h>

#include "vault/test_files.h"
#include "vova/client/vault/account_files.h"

namespace vova::client {
namespace {

namespace fs = std::filesystem;

class ViewCopyTest : public testing::VaultTest {};

TEST_F(ViewCopyTest, EachCopyGetsAFreshFolderInsideTheViewFolder) {
  // Two calls with the same name must get distinct folders; the slash, colon and backslash each
  // become an underscore, so the file is a_b_c_d.pdf, empty and mode 0600.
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
