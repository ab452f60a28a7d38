/*
 * Tests profile creation: crashes at every write step, file and folder modes, refusals while a
 * creation runs or after a profile exists, two racing creations, a lock held by another process, a
 * client of the wrong folder, and the cleanup of leftover temporary files. create_profile drives
 * begin, new_keystore and the hooked commit. create_and_die_at forks a child that runs it and
 * exits at a chosen hook call, reporting the step's name back through a pipe.
 */
#include "vova/client/keystore/profile_creation.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "keystore/file_lock.h"
#include "keystore/profile_creation_seam.h"
#include "keystore/test_support.h"
#include "vova/client/keystore/state_file.h"

namespace vova::client {
namespace {

using testing::ScratchDir;

// An exit status unlike 0 (done) and 1 (failed), so the parent can tell a deliberate death.
constexpr int kDiedAtStep = 42;

// A leftover temporary file here means exactly ten characters starting with ".tmp", like
// ".tmpAbC123". ".tmpShort" has nine and does not count.
bool is_temp_name(const std::string& name) { return name.size() == 10 && name.starts_with(".tmp"); }

std::vector<std::string> temp_files_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    if (is_temp_name(entry.path().filename().string())) names.push_back(entry.path().filename());
  }
  return names;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat info;
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  // Only the permission bits are kept for comparison, such as 0700 or 0600.
  return info.st_mode & 07777;
}

State new_profile_state() {
  State state;
  state.server = "https://vozero.example";
  state.account_id = "account";
  state.username = "alice";
  return state;
}

// Begins, makes the client and commits, with the hook seeing every step.
ClientResult<void> create_profile(const std::filesystem::path& dir, const WriteStepHook& hook = {}) {
  auto creation = ProfileCreation::begin(dir);
  if (!creation) return std::unexpected(creation.error());
  auto keystore = creation->new_keystore(testing::fast_protector("pw"), testing::sample_secrets());
  if (!keystore) return std::unexpected(keystore.error());
  auto api = ApiClient::create(new_profile_state().server);
  if (!api) return std::unexpected(api.error());
  Client client(dir, std::move(*keystore), new_profile_state(), std::move(*api));
  return commit_profile_hooked(*creation, client, hook);
}

// Runs a creation in a child process that ends itself (no destructors, no cleanup) right
// after step `stop` (counted from 1) of the writes; the exit status, and the step's name.
std::pair<int, std::string> create_and_die_at(const std::filesystem::path& dir, int stop) {
  // The pipe carries the name of the step the child died after.
  int names[2];
  EXPECT_EQ(::pipe(names), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(names[0]);
    int seen = 0;
    // seen counts hook calls across both files, so stop picks one step of the whole commit.
    auto created = create_profile(dir, [&](std::string_view step) -> ClientResult<void> {
      if (++seen == stop) {
        (void)!::write(names[1], step.data(), step.size());
        ::_exit(kDiedAtStep);
      }
      return {};
    });
    ::_exit(created ? 0 : 1);
  }
  ::close(names[1]);
  char buffer[128];
  // If the child finished without dying, nothing was written, read returns 0, and the step name is
  // empty.
  const ssize_t n = ::read(names[0], buffer, sizeof buffer);
  ::close(names[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // -1 stands for a child ended by a signal rather than by an exit.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(buffer, n > 0 ? n : 0)};
}

TEST(ProfileCreation, ACrashAtAnyStepLeavesAProfileThatUnlocksOrMayStartOver) {
  int unfinished = 0;
  // stop grows by one each round until a run passes every step and exits 0, so each step gets one
  // crash right after it.
  for (int stop = 1;; ++stop) {
    ScratchDir scratch;
    const std::filesystem::path dir = scratch.path() / "data" / "profile";
    const auto [status, step] = create_and_die_at(dir, stop);
    if (status == 0) {
      // Passing every step means the folder step plus the steps of both atomic writes, more than
      // ten in all.
      EXPECT_GT(stop, 10);  // every step of both files was passed
      EXPECT_TRUE(open_account(dir, testing::fast_protector("pw")));
      break;
    }
    ASSERT_EQ(status, kDiedAtStep) << "stop " << stop;
    SCOPED_TRACE("died after " + step);
    // A crash either leaves a profile that opens with the full state and no temporary files, or
    // one that does not count as an account at all.
    if (auto opened = open_account(dir, testing::fast_protector("pw"))) {
      EXPECT_EQ(opened->state(), new_profile_state());
      EXPECT_TRUE(temp_files_in(dir).empty());
      continue;
    }
    // After an unfinished crash, a fresh creation in the same folder must succeed. This shows the
    // dead child's lock is gone and its leftovers are cleared.
    ++unfinished;
    EXPECT_FALSE(account_exists(dir));
    ASSERT_TRUE(create_profile(dir));
    EXPECT_TRUE(temp_files_in(dir).empty());
    auto opened = open_account(dir, testing::fast_protector("pw"));
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(opened->state(), new_profile_state());
  }
  // At least one crash point must leave no profile; otherwise the start-over path would never have
  // been tested.
  EXPECT_GT(unfinished, 0);
}

TEST(ProfileCreation, FoldersAndFilesArePrivate) {
  ScratchDir scratch;
  const std::filesystem::path dir = scratch.path() / "data" / "profile";
  ASSERT_TRUE(create_profile(dir));
  const AccountFilePaths paths = account_file_paths(dir);
  // Both folders are 0700, and the keystore, state and lock files are 0600.
  for (const auto& folder : {scratch.path() / "data", dir}) EXPECT_EQ(mode_of(folder), 0700u);
  for (const auto& file : {paths.keystore, paths.state, profile_lock_path(dir)}) {
    EXPECT_EQ(mode_of(file), 0600u);
  }
  // The lock file sits beside the profile folder as profile.lock, and a trailing slash gives the
  // same path.
  EXPECT_EQ(profile_lock_path(dir), scratch.path() / "data" / "profile.lock");
  EXPECT_EQ(profile_lock_path(dir / ""), scratch.path() / "data" / "profile.lock");
}

TEST(ProfileCreation, AnExistingProfileOrARunningCreationIsRefused) {
  ScratchDir scratch;
  const std::filesystem::path dir = scratch.path() / "profile";
  const ClientError exists = ClientError::invalid_input("profile already exists");
  {
    // While first is alive, later begins in the same process are refused, with or without a
    // trailing slash.
    auto first = ProfileCreation::begin(dir);
    ASSERT_TRUE(first);
    EXPECT_EQ(ProfileCreation::begin(dir).error(), exists);
    EXPECT_EQ(ProfileCreation::begin(dir / "").error(), exists);
  }
  // Dropped without committing: the next one may start.
  ASSERT_TRUE(create_profile(dir));
  EXPECT_EQ(ProfileCreation::begin(dir).error(), exists);
}

TEST(ProfileCreation, OfTwoConcurrentCreationsExactlyOneWritesTheProfile) {
  ScratchDir scratch;
  const std::filesystem::path dir = scratch.path() / "profile";
  std::optional<ClientResult<void>> results[2];
  {
    // The jthreads join when the block ends, so both results are set before they are checked.
    std::jthread a([&] { results[0] = create_profile(dir); });
    std::jthread b([&] { results[1] = create_profile(dir); });
  }
  ASSERT_TRUE(results[0] && results[1]);
  // Exactly one of the two creations succeeded.
  EXPECT_NE(results[0]->has_value(), results[1]->has_value());
  const ClientResult<void>& refused = *results[0] ? *results[1] : *results[0];
  EXPECT_EQ(refused.error(), ClientError::invalid_input("profile already exists"));
  EXPECT_TRUE(open_account(dir, testing::fast_protector("pw")));
}

TEST(ProfileCreation, AnotherProcessHoldingTheLockRefusesUntilItDies) {
  ScratchDir scratch;
  const std::filesystem::path dir = scratch.path() / "profile";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // The child holds a creation and waits in pause until it is killed, so the lock lives only as
    // long as that process.
    auto held = ProfileCreation::begin(dir);
    (void)!::write(ready[1], held ? "y" : "n", 1);
    ::pause();
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  // While the child lives, begin is refused. After SIGKILL the lock goes with the process and
  // begin succeeds.
  EXPECT_EQ(ProfileCreation::begin(dir).error(), ClientError::invalid_input("profile already exists"));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(ProfileCreation::begin(dir));
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(ProfileCreation, ClientOfAnotherFolderIsRefused) {
  ScratchDir scratch;
  auto creation = ProfileCreation::begin(scratch.path() / "profile");
  ASSERT_TRUE(creation);
  // The client belongs to another folder, so commit refuses it and writes nothing into the profile
  // folder.
  Client other = testing::make_client(scratch.path() / "other", testing::sample_secrets());
  EXPECT_EQ(creation->commit(other).error(), ClientError::invalid_input("path"));
  EXPECT_FALSE(account_exists(scratch.path() / "profile"));
}

// Leftovers of saves cut short go when a profile is opened or created; anything that is
// not one of them, or that a live save holds, stays.
TEST(ProfileCreation, StaleTemporaryFilesAreRemovedAndNothingElse) {
  ScratchDir scratch;
  const std::filesystem::path dir = scratch.path() / "profile";
  ASSERT_TRUE(create_profile(dir));
  // Only .tmpAbC123 should go. .tmpHeld01 is locked as a live save, .tmpShort has the wrong
  // length, notes.tmpAbC123 lacks the prefix, and the fifo and the symlink are not regular files.
  std::ofstream(dir / ".tmpAbC123") << "stale";
  std::ofstream(dir / ".tmpHeld01") << "in use";
  std::ofstream(dir / ".tmpShort") << "not ours";
  std::ofstream(dir / "notes.tmpAbC123") << "not ours";
  ASSERT_EQ(::mkfifo((dir / ".tmpFifo00").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "state.bin", dir / ".tmpLink00");
  auto held = FileLock::acquire(dir / ".tmpHeld01", false, LockWait::kNo);
  ASSERT_TRUE(held && *held);

  // Opening the account is what removes the stale temporary file.
  ASSERT_TRUE(open_account(dir, testing::fast_protector("pw")));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".tmpFifo00", ".tmpHeld01", ".tmpLink00", ".tmpShort",
                                            "keystore.json", "notes.tmpAbC123", "state.bin"}));
}

}  // namespace
}  // namespace vova::client
