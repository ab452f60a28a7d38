/*
 * Tests ProfileLock::take and ProfileCreation together. take gives at most one live hold per
 * profile folder and answers null while another holds it. The hold lasts until the last shared_ptr
 * copy is dropped. A creation needs the hold, refuses a second creation, and leaves the hold in
 * place once it ends. Taking a profile also removes working files that a crash left in its
 * folders.
 */
#include "vova/client/keystore/profile_lock.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "keystore/file_lock.h"
#include "keystore/test_support.h"
#include "vault/test_files.h"
#include "vova/client/keystore/profile_creation.h"
#include "vova/client/vault/account_files.h"

namespace vova::client {
namespace {

using testing::names_in;
using testing::ScratchDir;

TEST(ProfileLock, OneHolderAtATimeUntilTheLastHolderDropsIt) {
  ScratchDir scratch;
  const std::filesystem::path dir = scratch.path() / "data" / "profile";
  auto first = ProfileLock::take(dir);
  // take can fail outright (the error is printed) or succeed with null when the lock is held
  // elsewhere; both must be ruled out.
  ASSERT_TRUE(first && *first) << (first ? "held elsewhere" : first.error().message());
  // dir / "" adds a trailing separator; profile_lock_path strips it, so both spellings map to the
  // same lock file beside the folder.
  for (const auto& same : {dir, dir / ""}) {
    auto second = ProfileLock::take(same);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, nullptr) << same;
  }
  // A creation begun without a hold, while another hold exists, is refused with the same error as
  // an existing profile.
  EXPECT_EQ(ProfileCreation::begin(dir).error(), ClientError::invalid_input("profile already exists"))
      << "a creation beside another program's hold";

  // The copy shares ownership, so resetting `first` below does not release the lock; only dropping
  // `shared` does.
  std::shared_ptr<ProfileLock> shared = *first;
  first->reset();
  EXPECT_EQ(*ProfileLock::take(dir), nullptr);
  shared.reset();
  EXPECT_NE(*ProfileLock::take(dir), nullptr);
}

TEST(ProfileLock, ACreationUnderAHoldIsAloneAndTheHoldOutlivesIt) {
  ScratchDir scratch;
  const std::filesystem::path dir = scratch.path() / "profile";
  // The result is dereferenced without checking for an error; the null check on the next line is
  // the only guard.
  std::shared_ptr<ProfileLock> hold = *ProfileLock::take(dir);
  ASSERT_NE(hold, nullptr);
  {
    auto creation = ProfileCreation::begin(dir, hold);
    ASSERT_TRUE(creation) << creation.error().message();
    // Under one hold, only one creation may be live at a time.
    EXPECT_EQ(ProfileCreation::begin(dir, hold).error(),
              ClientError::invalid_input("profile already exists"));
    // A hold covers only its own profile folder; any other path is refused.
    EXPECT_EQ(ProfileCreation::begin(scratch.path() / "other", hold).error(),
              ClientError::invalid_input("path"));
    auto keystore = creation->new_keystore(testing::fast_protector("pw"), testing::sample_secrets());
    ASSERT_TRUE(keystore);
    // The Client exists only in memory; commit is what writes the new profile.
    Client client(dir, std::move(*keystore), State{}, *ApiClient::create("https://vozero.example"));
    ASSERT_TRUE(creation->commit(client));
  }
  EXPECT_EQ(*ProfileLock::take(dir), nullptr) << "the program keeps its hold after the creation";
  // After commit the profile exists, so even the holder cannot begin another creation.
  EXPECT_EQ(ProfileCreation::begin(dir, hold).error(),
            ClientError::invalid_input("profile already exists"));
  hold.reset();
  EXPECT_NE(*ProfileLock::take(dir), nullptr);
}

// What a crash left in any folder of the profile goes when the next program takes it;
// anything that is not one of our working files, or that a live save holds, stays.
TEST(ProfileLock, TakingTheProfileSweepsWhatCrashesLeftInEveryFolder) {
  ScratchDir scratch;
  const std::filesystem::path dir = scratch.path() / "profile";
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  for (const char* folder : {"vault", "tmp/view"}) std::filesystem::create_directories(dir / folder);
  // ".tmpShort" starts with .tmp yet is expected to stay, so the prefix alone does not mark a
  // working file.
  for (const std::string name : {".tmpAbC123", ".tmpHeld01", "keep.vozero", ".tmpShort"}) {
    std::ofstream(dir / "vault" / name) << "x";
  }
  for (const std::string& name : std::vector<std::string>{"att-" + uuid, "dl-" + uuid, "rw-out-" + uuid,
                                                          ".tmpZz9999", "att-not-a-uuid", "notes.txt"}) {
    std::ofstream(dir / "tmp" / name) << "x";
  }
  // A file with a working-file name inside tmp/view is expected to stay, so that folder is left
  // alone.
  std::ofstream(dir / "tmp" / "view" / ("att-" + uuid)) << "a view copy";
  std::ofstream(dir / ".tmpQq1111") << "x";
  // A lock taken on this file, as a live save would hold it, must keep it from the sweep.
  auto held = FileLock::acquire(dir / "vault" / ".tmpHeld01", false, LockWait::kNo);
  ASSERT_TRUE(held && *held);

  ASSERT_NE(*ProfileLock::take(dir), nullptr);
  // The stray .tmpQq1111 at the top of the profile is gone, so the sweep reaches the profile
  // folder itself, not only its subfolders.
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"tmp", "vault"}));
  EXPECT_EQ(names_in(dir / "vault"), (std::vector<std::string>{".tmpHeld01", ".tmpShort", "keep.vozero"}));
  EXPECT_EQ(names_in(dir / "tmp"), (std::vector<std::string>{"att-not-a-uuid", "notes.txt", "view"}));
  EXPECT_EQ(names_in(dir / "tmp" / "view"), (std::vector<std::string>{"att-" + uuid}));
}

}  // namespace
}  // namespace vova::client
