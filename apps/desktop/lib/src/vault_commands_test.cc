/*
 * Drives the vault commands by name through the command set from desktop_commands, against the
 * client of a VaultTest fixture. The tests check which arguments are required, how loosely
 * optional ones are read, the shape of each reply, and the exact user-facing error texts.
 */
#include <gtest/gtest.h>

#include "vault/test_files.h"
#include "vova/client/vault/local_vault.h"
#include "vova/desktop/desktop_commands.h"

namespace vova::desktop {
namespace {

namespace fs = std::filesystem;
using client::testing::read_file_text;
using client::testing::write_file;

class VaultCommandsTest : public client::testing::VaultTest {
 protected:
  // at() throws for an unknown command name rather than inserting one.
  CommandResult run(const std::string& cmd, const Json& args) {
    return commands_.account_commands.at(cmd)(client_, args);
  }
  // Adds a file of that name and returns the item's id.
  std::string add(const std::string& name, Json args = Json::object()) {
    // The file's content is its own name, so "a.txt" holds 5 bytes, which the export test relies
    // on.
    write_file(outside(name), name);
    args["path"] = outside(name).string();
    auto item = run("vault_add", args);
    EXPECT_TRUE(item) << item.error();
    // An empty id is returned on failure, after the EXPECT has already recorded it.
    return item ? item->at("id").get<std::string>() : "";
  }

  CommandSet commands_ = desktop_commands();
};

// A text id is required, so an id of 5 or null counts as missing, and arguments given as an array
// count as having no path.
TEST_F(VaultCommandsTest, RequiredArgumentsAreNamedWhenMissing) {
  struct Case {
    const char* cmd;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"vault_add", Json::object(), "missing field path"},
      {"vault_add", Json::array({"x"}), "missing field path"},
      {"vault_update", {{"id", 5}}, "missing field id"},
      {"vault_delete", {{"id", nullptr}}, "missing field id"},
      {"vault_export", {{"dest", "/tmp/x"}}, "missing field id"},
      {"vault_export", {{"id", "x"}}, "missing field dest"},
  };
  for (const Case& c : cases) {
    auto reply = run(c.cmd, c.args);
    ASSERT_FALSE(reply) << c.cmd;
    EXPECT_EQ(reply.error(), c.error) << c.cmd;
  }
}

// Each case adds a separate item. A folder that is not text and tags that are not a list are
// ignored, slashes are trimmed from "/work/", and non-text tags are dropped from a list.
TEST_F(VaultCommandsTest, AddReadsFolderAndTagsLeniently) {
  struct Case {
    Json args;
    std::string folder;
    Json tags;
  };
  const Case cases[] = {
      {Json::object(), "", Json::array()},
      {{{"folder", 7}, {"tags", "solo"}}, "", Json::array()},
      {{{"folder", "/work/"}, {"tags", {"a", 1, "b"}}}, "work", Json::array({"a", "b"})},
  };
  for (const Case& c : cases) {
    const std::string id = add("doc.pdf", c.args);
    const client::VaultItem& item = client_.state().vault.at(id);
    EXPECT_EQ(item.folder, c.folder);
    EXPECT_EQ(client::to_value(item.tags), c.tags);
  }
  // The reply is the whole record.
  auto listed = run("vault_list", Json::object());
  ASSERT_TRUE(listed);
  const Json& first = listed->at(0);
  for (const char* key : {"id", "name", "folder", "tags", "favorite", "size", "mime", "added", "accessed", "file"}) {
    EXPECT_TRUE(first.contains(key)) << key;
  }
  EXPECT_EQ(first.at("mime"), "application/pdf");
  // The record has exactly these ten members and no others.
  EXPECT_EQ(first.size(), 10u);
}

// Matching ignores case ("pdf" finds Scan.PDF, "NOTES" finds notes.txt), and a null, numeric or
// array query lists everything.
TEST_F(VaultCommandsTest, ListTakesOnlyATextQuery) {
  add("Scan.PDF");
  add("notes.txt");
  struct Case {
    Json args;
    size_t count;
  };
  const Case cases[] = {
      {Json::object(), 2}, {{{"query", nullptr}}, 2}, {{{"query", 5}}, 2},
      {Json::array(), 2},  {{{"query", "pdf"}}, 1},   {{{"query", "NOTES"}}, 1},
      {{{"query", "none"}}, 0},
  };
  for (const Case& c : cases) {
    auto listed = run("vault_list", c.args);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), c.count) << c.args.dump();
  }
}

TEST_F(VaultCommandsTest, UpdateChangesOnlyMembersOfTheRightKind) {
  const std::string id = add("a.txt", {{"folder", "docs"}, {"tags", {"x"}}});
  struct Case {
    Json args;
    std::string folder;
    size_t tags;
    bool favorite;
  };
  // The cases run in order on one item, so each starts from the previous result: "yes" leaves the
  // true set by the first case, and a null tags member clears the list to 0.
  const Case cases[] = {
      {{{"favorite", true}}, "docs", 1, true},
      {{{"favorite", "yes"}}, "docs", 1, true},
      {{{"folder", 3}, {"favorite", false}}, "docs", 1, false},
      {{{"tags", nullptr}}, "docs", 0, false},
      {{{"folder", "/moved/"}, {"tags", {"p", "q"}}}, "moved", 2, false},
  };
  for (const Case& c : cases) {
    Json args = c.args;
    args["id"] = id;
    auto item = run("vault_update", args);
    ASSERT_TRUE(item) << item.error();
    EXPECT_EQ(item->at("folder"), c.folder) << c.args.dump();
    EXPECT_EQ(item->at("tags").size(), c.tags) << c.args.dump();
    EXPECT_EQ(item->at("favorite"), c.favorite) << c.args.dump();
  }
  EXPECT_EQ(run("vault_update", {{"id", "nope"}}).error(), "not found: nope");
}

TEST_F(VaultCommandsTest, ExportUsageAndDeleteReply) {
  const std::string id = add("a.txt");
  auto exported = run("vault_export", {{"id", id}, {"dest", outside("copy.txt").string()}});
  ASSERT_TRUE(exported) << exported.error();
  // 5 is the size of the content written by add for "a.txt".
  EXPECT_EQ(*exported, Json({{"bytes", 5}}));
  EXPECT_EQ(read_file_text(outside("copy.txt")), "a.txt");

  // Writing into the account folder is refused.
  auto refused = run("vault_export", {{"id", id}, {"dest", (profile() / "state.bin").string()}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid input: cannot write into the account folder");

  auto usage = run("vault_usage", Json::object());
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->at("bytes"), client::vault_usage(client_));
  // The vault's usage is more than the 5 bytes of content, and after the delete it drops to 0.
  EXPECT_GT(usage->at("bytes").get<uint64_t>(), 5u);

  EXPECT_EQ(run("vault_delete", {{"id", id}}), CommandResult(Json::object()));
  // A second delete of the same id fails as not found.
  EXPECT_EQ(run("vault_delete", {{"id", id}}).error(), "not found: " + id);
  EXPECT_EQ(run("vault_usage", Json::object()), CommandResult(Json({{"bytes", 0}})));

  write_file(profile() / "inside.txt", "x");
  // A file inside the account folder cannot be added.
  EXPECT_EQ(run("vault_add", {{"path", (profile() / "inside.txt").string()}}).error(),
            "invalid input: this file was shared with saving disabled");
}

}  // namespace
}  // namespace vova::desktop
