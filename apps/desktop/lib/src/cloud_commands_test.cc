/*
 * Tests the cloud commands through the full desktop command set against the test service. The
 * cases cover errors that name missing arguments, an upload, list, download and delete round trip,
 * and the user-facing texts for a full vault and for a backup without a recovery key. dir_ holds
 * the client, and outside_ holds the files that are uploaded and downloaded.
 */
#include <gtest/gtest.h>

#include "api/service_test_support.h"
#include "vault/test_files.h"
#include "vova/desktop/desktop_commands.h"

namespace vova::desktop {
namespace {

namespace fs = std::filesystem;
using client::testing::read_file_text;
using client::testing::write_file;

class CloudCommandsTest : public client::testing::ServiceTest {
 protected:
  CommandResult run(const std::string& cmd, const Json& args) {
    // at() throws for an unknown name, so a mistyped command breaks the test with an exception.
    return commands_.account_commands.at(cmd)(client_, args);
  }

  client::testing::ScratchDir dir_;
  client::testing::ScratchDir outside_;
  client::testing::ServerAccount account_ = register_account();
  // account_ is declared first, so it is registered before client_ opens with it.
  client::Client client_ = open_client(account_, dir_);
  CommandSet commands_ = desktop_commands();
};

TEST_F(CloudCommandsTest, RequiredArgumentsAreNamedWhenMissing) {
  struct Case {
    const char* cmd;
    Json args;
    const char* error;
  };
  // A non-string id counts as missing, as the cloud_delete case shows.
  const Case cases[] = {
      {"cloud_upload", Json::object(), "missing field path"},
      {"cloud_download", {{"dest", "/tmp/x"}}, "missing field id"},
      {"cloud_download", {{"id", "x"}}, "missing field dest"},
      {"cloud_delete", {{"id", 3}}, "missing field id"},
  };
  for (const Case& c : cases) {
    auto reply = run(c.cmd, c.args);
    ASSERT_FALSE(reply) << c.cmd;
    EXPECT_EQ(reply.error(), c.error) << c.cmd;
  }
}

TEST_F(CloudCommandsTest, UploadListDownloadAndDelete) {
  const fs::path source = outside_.path() / "notes.txt";
  write_file(source, "cloud notes");
  auto uploaded = run("cloud_upload", {{"path", source.string()}, {"folder", "/a/"}, {"tags", {"x"}}});
  ASSERT_TRUE(uploaded) << uploaded.error();
  const std::string id = uploaded->at("id");

  auto listed = run("cloud_list", Json::object());
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  // The folder "/a/" from the upload is listed as "a".
  EXPECT_EQ(listed->at(0).at("folder"), "a");
  EXPECT_EQ(listed->at(0).size(), 7u);

  const fs::path dest = outside_.path() / "back.txt";
  auto downloaded = run("cloud_download", {{"id", id}, {"dest", dest.string()}});
  ASSERT_TRUE(downloaded) << downloaded.error();
  // 11 is the length of "cloud notes".
  EXPECT_EQ(*downloaded, Json({{"bytes", 11}}));
  EXPECT_EQ(read_file_text(dest), "cloud notes");

  EXPECT_EQ(run("cloud_delete", {{"id", id}}), Json::object());
  EXPECT_EQ(run("cloud_list", Json::object()), Json::array());
}

TEST_F(CloudCommandsTest, AFullVaultAndAMissingRecoveryKeyGiveTheirTexts) {
  // With a zero quota, even an 8-byte upload is refused as a full vault.
  service.set_vault_quota(0);
  const fs::path source = outside_.path() / "big.bin";
  write_file(source, "too much");
  auto full = run("cloud_upload", {{"path", source.string()}});
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error(), "Your Vozero Cloud Vault is full.");

  auto backup = run("backup_create", Json::object());
  ASSERT_FALSE(backup);
  EXPECT_EQ(backup.error(), "invalid input: no recovery key configured");
}

}  // namespace
}  // namespace vova::desktop
