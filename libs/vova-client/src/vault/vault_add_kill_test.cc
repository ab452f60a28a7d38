// A vault add killed at any moment, as a power cut or a crash would end it: the profile
// unlocks with the item or without it, every recorded item opens from its file, and
// nothing the add was working on is left once the next program takes the profile.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "vault/test_files.h"
#include "vova/client/keystore/profile_lock.h"
#include "vova/client/vault/local_vault.h"

namespace vova::client {
namespace {

using testing::VaultTest;

TEST_F(VaultTest, AnAddKilledAnywhereLeavesAProfileThatUnlocksAndNoWorkingFiles) {
  testing::write_file(outside("big.bin"), std::string(size_t{6} << 20, 'b'));
  // From before the add begins to after it is done.
  for (const int after_ms : {0, 5, 20, 60, 150, 400}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto opened = open_account(profile(), testing::fast_protector("pw"));
      if (opened) (void)vault_add(*opened, outside("big.bin"), "", {});
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);

    auto hold = ProfileLock::take(profile());
    ASSERT_TRUE(hold && *hold) << "killed after " << after_ms << " ms";
    auto reopened = open_account(profile(), testing::fast_protector("pw"));
    ASSERT_TRUE(reopened) << reopened.error().message() << " (killed after " << after_ms << " ms)";
    for (const auto& [id, item] : reopened->state().vault) {
      EXPECT_TRUE(std::filesystem::exists(vault_dir(*reopened) / item.file)) << item.file;
    }
    for (const std::string& name : testing::names_in(profile())) {
      EXPECT_FALSE(name.starts_with(".tmp")) << name << " (killed after " << after_ms << " ms)";
    }
    if (std::filesystem::exists(vault_dir(*reopened))) {
      for (const std::string& name : testing::names_in(vault_dir(*reopened))) {
        EXPECT_FALSE(name.starts_with(".tmp")) << name << " (killed after " << after_ms << " ms)";
      }
    }
  }
}

}  // namespace
}  // namespace vova::client
