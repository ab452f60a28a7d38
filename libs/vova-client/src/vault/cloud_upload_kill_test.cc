// Cloud uploads killed at any moment, as a crash or a power cut would end them: the account
// unlocks after each, with nothing of the upload left in its folders, and the server's
// vault lists an entry only with its whole blob: every entry downloads as the file it was.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "api/service_test_support.h"
#include "keystore/kill_test_support.h"
#include "vault/test_files.h"
#include "vova/client/vault/cloud_vault.h"

namespace vova::client {
namespace {

class CloudUploadKillTest : public testing::ServiceTest {
 protected:
  testing::ScratchDir dir_;
  testing::ScratchDir outside_;
  testing::ServerAccount account_ = register_account();
  Client client_ = open_client(account_, dir_);
};

TEST_F(CloudUploadKillTest, AnUploadKilledAnywhereFilesItsEntryWithTheWholeBlobOrNone) {
  ASSERT_TRUE(save_state(client_));  // the runs start from the saved account
  const std::string content(size_t{3} << 20, 'c');
  const std::filesystem::path file = outside_.path() / "report.bin";
  testing::write_file(file, content);
  std::set<std::string> filed;
  const auto upload = [&](const testing::ChildReport& report) {
    Client restarted = reopen(dir_);
    auto id = cloud_upload(restarted, file, "reports", {});
    if (id) report(*id);
  };
  testing::kill_during(16, upload, [&](const testing::KilledRun& run) {
    testing::expect_profile_free(dir_.path());
    ASSERT_TRUE(open_account(dir_.path(), testing::fast_protector("pw")));
    testing::expect_no_working_files(dir_.path());
    filed.insert(run.reports.begin(), run.reports.end());
  });

  Client restarted = reopen(dir_);
  auto rows = cloud_list(restarted);
  ASSERT_TRUE(rows) << rows.error().message();
  std::set<std::string> listed;
  for (const nlohmann::json& row : *rows) {
    const std::string id = row.at("id");
    listed.insert(id);
    const std::filesystem::path copy = outside_.path() / "copy.bin";
    auto written = cloud_download(restarted, id, copy);
    ASSERT_TRUE(written) << id << ": " << written.error().message();
    EXPECT_TRUE(testing::read_file_text(copy) == content) << id;
    std::filesystem::remove(copy);
  }
  for (const std::string& id : filed) EXPECT_TRUE(listed.contains(id)) << id;
}

}  // namespace
}  // namespace vova::client
