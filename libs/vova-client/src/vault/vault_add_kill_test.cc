// A vault add killed at any moment, as a power cut or a crash would end it: the profile
// unlocks with the item or without it, every recorded item opens from its file, and
// nothing the add was working on is left once the next program takes the profile and
// opens the account.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "keystore/kill_test_support.h"
#include "vault/test_files.h"
#include "vova/client/vault/local_vault.h"

namespace vova::client {
namespace {

using testing::VaultTest;

TEST_F(VaultTest, AnAddKilledAnywhereLeavesAProfileThatUnlocksAndNoWorkingFiles) {
  const std::string content(size_t{6} << 20, 'b');
  testing::write_file(outside("big.bin"), content);
  const auto add = [&](const testing::ChildReport& report) {
    auto opened = open_account(profile(), testing::fast_protector("pw"));
    if (!opened) return;
    auto added = vault_add(*opened, outside("big.bin"), "", {});
    if (added) report(added->id);
  };
  testing::kill_during(17, add, [&](const testing::KilledRun& run) {
    testing::expect_profile_free(profile());
    auto reopened = open_account(profile(), testing::fast_protector("pw"));
    ASSERT_TRUE(reopened) << reopened.error().message();
    for (const std::string& id : run.reports) EXPECT_TRUE(reopened->state().vault.contains(id)) << id;
    std::vector<std::string> files;
    for (const auto& [id, item] : reopened->state().vault) {
      EXPECT_TRUE(std::filesystem::exists(vault_dir(*reopened) / item.file)) << item.file;
      files.push_back(item.file);
    }
    testing::expect_no_working_files(profile());
    // Opened again, the vault folder holds the items' files and nothing else.
    remove_unlisted_vault_files(*reopened);
    if (std::filesystem::exists(vault_dir(*reopened))) {
      std::sort(files.begin(), files.end());
      EXPECT_EQ(testing::names_in(vault_dir(*reopened)), files);
    }
  });

  auto reopened = open_account(profile(), testing::fast_protector("pw"));
  ASSERT_TRUE(reopened) << reopened.error().message();
  std::vector<std::string> ids;
  for (const auto& [id, item] : reopened->state().vault) ids.push_back(id);
  for (const std::string& id : ids) {
    const auto copy = outside("copy.bin");
    auto exported = vault_export(*reopened, id, copy);
    ASSERT_TRUE(exported) << exported.error().message();
    EXPECT_TRUE(testing::read_file_text(copy) == content) << id;
    std::filesystem::remove(copy);
  }
}

}  // namespace
}  // namespace vova::client
