/*
 * Tests of atomic writes. A replaced file holds the new bytes with mode 0600 inside a folder made
 * with 0700. Failures keep the old content and leave the target as the folder's only entry,
 * whether they are injected at the write or before the rename, or come from a real rename onto a
 * folder. A path without a folder part, and a folder path that runs through a file, are both
 * rejected.
 */
#include "vova/client/keystore/write_atomic.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "keystore/test_support.h"
#include "keystore/write_atomic_faults.h"
#include "vova/client/common/read_file.h"
#include "vova/client/keystore/state_file.h"

namespace vova::client {
namespace {

using testing::ScratchDir;

// The names are sorted so that comparisons do not depend on the order the folder is read in.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteAtomic, ReplacesTheTargetWithAPrivateFile) {
  ScratchDir dir;
  const auto target = dir.path() / "profile" / "state.bin";
  ASSERT_TRUE(write_atomic(target, as_bytes("old")));
  ASSERT_TRUE(write_atomic(target, as_bytes("new content")));
  EXPECT_EQ(*read_whole_file(target, kMaxStateFileSize), "new content");
  // After two writes only the target remains, so no temporary file was left behind.
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"state.bin"});
  struct stat info;
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // 07777 drops the file-type bits and keeps the permission and special bits.
  EXPECT_EQ(info.st_mode & 07777, 0600);
  ASSERT_EQ(::stat(target.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700);
}

TEST(WriteAtomic, FailuresKeepTheOldBytesAndLeaveNoTemporaryFile) {
  ScratchDir dir;
  const auto target = dir.path() / "keystore.json";
  ASSERT_TRUE(write_atomic(target, as_bytes("old bytes")));
  const std::string big(200000, 'x');  // larger than the writer's buffer
  // Each fault is run against the same target, and after each one the old bytes and the single
  // name must still be there.
  for (AtomicWriteFault fault : {AtomicWriteFault::kWrite, AtomicWriteFault::kRename}) {
    auto result = write_atomic_with_fault(target, as_bytes(big), fault);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ClientErrorKind::Io);
    EXPECT_EQ(*read_whole_file(target, kMaxStateFileSize), "old bytes");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"keystore.json"});
  }
}

TEST(WriteAtomic, RealRenameFailureLeavesNoTemporaryFile) {
  ScratchDir dir;
  const auto target = dir.path() / "state.bin";
  // The target is a non-empty folder, so renaming the temporary file over it fails and the
  // temporary file must be removed.
  std::filesystem::create_directories(target / "inside");
  auto result = write_atomic(target, as_bytes("x"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ClientErrorKind::Io);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.bin"});
}

TEST(WriteAtomic, FolderProblems) {
  EXPECT_EQ(write_atomic("keystore.json", as_bytes("x")).error(), ClientError::invalid_input("path"));
  ScratchDir dir;
  // A file where the folder should be.
  ASSERT_TRUE(write_atomic(dir.path() / "file", as_bytes("x")));
  // dir/file exists, so no folder is made, and creating the temporary file inside a regular file
  // fails with an Io error.
  auto result = write_atomic(dir.path() / "file" / "state.bin", as_bytes("x"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ClientErrorKind::Io);
}

}  // namespace
}  // namespace vova::client
