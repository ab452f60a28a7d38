/*
 * Tests StateStore on real files in scratch folders. They check that opening creates a private
 * folder and that a reopened store reads back the rows as they were last written. They check that
 * a second store on the same folder is refused until the first is released. They check that a file
 * of a newer format, or one that is not a database, is refused with its error.
 */
#include "state_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>

#include "keystore/test_support.h"

namespace vova::test_server {
namespace {

using client::testing::ScratchDir;

TEST(StateStore, CreatesAPrivateFolderAndKeepsRowsAsLastWritten) {
  ScratchDir scratch;
  // Neither "parent" nor "data" exists yet, so open must create both; only the mode of the last
  // one is checked below.
  const auto dir = scratch.path() / "parent" / "data";
  {
    auto store = StateStore::open(dir);
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ((*store)->read(), StateRows{});
    ASSERT_TRUE((*store)->write({{{"accounts", "a"}, "1"}, {{"accounts", "b"}, "2"}, {{"kits", "a"}, "3"}}));
    // A changed row, a removed one, one that was never there and a new one; the rows not
    // named stay as they were.
    ASSERT_TRUE((*store)->write(
        {{{"accounts", "b"}, "'b'"}, {{"kits", "a"}, std::nullopt}, {{"kits", "b"}, std::nullopt}, {{"kits", "c"}, "4"}}));
  }
  // The first store was closed when its block ended, so the reopen below can take the file's lock.
  struct stat info {};
  ASSERT_EQ(::stat(dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  auto reopened = StateStore::open(dir);
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_EQ((*reopened)->read(),
            (StateRows{{{"accounts", "a"}, "1"}, {{"accounts", "b"}, "'b'"}, {{"kits", "c"}, "4"}}));
}

TEST(StateStore, OneServerPerFolder) {
  ScratchDir scratch;
  auto first = StateStore::open(scratch.path());
  ASSERT_TRUE(first) << first.error();
  auto second = StateStore::open(scratch.path());
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().starts_with("the data folder is in use by another server"));
  // Releasing the first store closes its connection and drops the lock, so the next open succeeds.
  first->reset();
  EXPECT_TRUE(StateStore::open(scratch.path()));
}

TEST(StateStore, RefusesWhatItCannotRead) {
  struct Case {
    const char* name;
    const char* sql;  // run on a new state file before the store opens it
    std::string error;
  } cases[] = {
      {"a newer format", "PRAGMA user_version=2",
       "the state file has format 2, this server reads format 1"},
      {"not a database", nullptr, "file is not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const auto file = scratch.path() / "state.sqlite";
    if (c.sql != nullptr) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    } else {
      // The store's error is matched with ends_with because its start names the step that failed,
      // while the end is SQLite's own message.
      std::ofstream(file) << "not a database, but long enough to be read as one's header.....";
    }
    auto store = StateStore::open(scratch.path());
    ASSERT_FALSE(store);
    EXPECT_TRUE(store.error().ends_with(c.error)) << store.error();
  }
}

}  // namespace
}  // namespace vova::test_server
