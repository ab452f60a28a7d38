/*
 * Exercises TempFile and write_file_atomic in scratch folders: the temporary name and its mode,
 * replacement on commit, removal after each failure, refusal of an existing name, and the one-call
 * helper.
 */
#include "vova/envelope/temp_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "test_support.h"

namespace vova::envelope_test {
namespace {

TEST(TempFile, NamedBesideTheDestinationWithOwnerOnlyMode) {
  ScratchDir dir;
  auto temp = TempFile::create_beside(dir / "target");
  ASSERT_TRUE(temp);
  EXPECT_EQ(temp->path().parent_path(), dir.path());
  EXPECT_TRUE(std::regex_match(temp->path().filename().string(), std::regex(R"(\.tmp[A-Za-z0-9]{6})")))
      << temp->path();
  struct stat info;
  ASSERT_EQ(::stat(temp->path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(TempFile, CommitReplacesTheDestination) {
  ScratchDir dir;
  write_file(dir / "target", pattern(10, 1));
  for (Durability durability : {Durability::kNoSync, Durability::kSync}) {
    auto temp = TempFile::create_beside(dir / "target");
    const Bytes content = pattern(100000, static_cast<uint8_t>(durability));
    CountingWriter out(temp->writer());
    ASSERT_TRUE(out.write_all(content));
    // Nothing changes at the destination before the commit.
    EXPECT_EQ(read_file_bytes(dir / "target").size(), durability == Durability::kNoSync ? 10u : 100000u);
    ASSERT_TRUE(temp->commit(durability));
    EXPECT_EQ(read_file_bytes(dir / "target"), content);
    // Only the target remains, because the temporary name was renamed away.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"target"});
  }
}

TEST(TempFile, RemovedOnEveryFailure) {
  ScratchDir dir;
  {
    auto dropped = TempFile::create_beside(dir / "target");
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->writer().write(pattern(10)));
  }
  // Leaving scope without a commit destroyed the TempFile, which unlinked its file.
  EXPECT_TRUE(dir.entries().empty());

  // A destination that cannot be replaced: a folder that is not empty.
  std::filesystem::create_directories(dir / "target" / "inside");
  auto temp = TempFile::create_beside(dir / "target");
  ASSERT_TRUE(temp);
  // The rename onto a non-empty folder fails, and commit removes the temporary file.
  auto r = temp->commit();
  ASSERT_FALSE(r);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"target"});

  auto nowhere = TempFile::create_beside(dir / "missing" / "target");
  // The missing folder makes open fail with an error other than a name clash, so creation fails at
  // once.
  EXPECT_FALSE(nowhere);
}

// A name that already exists (here a link to a file elsewhere) is never opened: the helper
// draws another name and leaves the link's target alone.
TEST(TempFile, NeverOpensAnExistingName) {
  ScratchDir dir;
  ScratchDir elsewhere;
  write_file(elsewhere / "victim", pattern(5));
  // Under seed 3 the first drawn name is reproducible; the probe's file is removed when the probe
  // is destroyed, leaving that name free for the link.
  const auto first_name = with_seed(3, [&] {
    auto probe = TempFile::create_beside(dir / "target");
    return probe->path();
  });
  std::filesystem::create_symlink(elsewhere / "victim", first_name);
  // The same seed draws the linked name first; O_EXCL refuses it, and the next attempt draws a
  // fresh name.
  auto temp = with_seed(3, [&] { return TempFile::create_beside(dir / "target"); });
  ASSERT_TRUE(temp);
  EXPECT_NE(temp->path(), first_name);
  ASSERT_TRUE(temp->writer().write(pattern(50)));
  ASSERT_TRUE(temp->commit());
  EXPECT_EQ(read_file_bytes(elsewhere / "victim"), pattern(5));
  EXPECT_EQ(read_file_bytes(dir / "target"), pattern(50));
}

TEST(TempFile, WriteFileAtomic) {
  ScratchDir dir;
  ASSERT_TRUE(write_file_atomic(dir / "state.bin", pattern(1000), Durability::kSync));
  EXPECT_EQ(read_file_bytes(dir / "state.bin"), pattern(1000));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"state.bin"});
}

}  // namespace
}  // namespace vova::envelope_test
