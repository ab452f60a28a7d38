/*
 * Tests that adding and revoking a device carry the cloud vault along, by driving two desktop apps
 * through the TwoProfiles fixture with the same commands the page sends. upload and download move
 * a file through cloud_upload and cloud_download via a scratch folder. enroll takes a new device
 * through every approval step from Alice's desk and returns its device id. The test then checks
 * that the new device reads an earlier file and that, after revocation, the desk still reads both
 * files.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "two_profiles_test_support.h"

namespace vova::desktop::testing {
namespace {

class DeviceChanges : public TwoProfiles {
 protected:
  std::string upload(Device& device, const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = files_.path() / name;
    // The temporary stream is flushed and closed at the end of this statement, before cloud_upload
    // reads the file.
    std::ofstream(path, std::ios::binary) << bytes;
    auto filed = run(device.app, "cloud_upload", {{"path", path.string()}});
    EXPECT_TRUE(filed) << filed.error();
    return filed ? filed->at("id").get<std::string>() : "";
  }

  std::string download(Device& device, const std::string& id) {
    const std::filesystem::path dest = files_.path() / ("copy-" + id);
    auto fetched = run(device.app, "cloud_download", {{"id", id}, {"dest", dest.string()}});
    EXPECT_TRUE(fetched) << fetched.error();
    return read_text(dest);
  }

  // Alice's desk approves `device` as a manager; its device id.
  std::string enroll(Device& device) {
    Json args = create_args("alice");
    args["device_name"] = "laptop";
    EXPECT_TRUE(run(device.app, "begin_enrollment", args));
    EXPECT_TRUE(run(alice.app, "pending_enrollments"));  // registers the manager's nonce
    EXPECT_TRUE(run(device.app, "enrollment_code"));     // reveals the device's
    auto rows = run(alice.app, "pending_enrollments");
    // Exactly one pending request is expected, the one the device began above.
    EXPECT_TRUE(rows && rows->size() == 1);
    auto approved = run(alice.app, "approve_enrollment", {{"id", rows->at(0).at("id")}, {"manager", true}});
    EXPECT_TRUE(approved) << approved.error();
    auto done = run(device.app, "complete_enrollment");
    EXPECT_TRUE(done && done->at("done") == true);
    // An empty id is returned when completion failed, and the expectations above have already
    // marked the test failed.
    return done ? done->at("account").at("device_id").get<std::string>() : "";
  }

  ScratchFolder files_;
};

// The approval re-keys the vault so that the new device reads what was filed before it
// joined; revoking it re-keys again, sealing anew what it filed, for the desk alone.
TEST_F(DeviceChanges, ApprovalAndRevocationCarryTheCloudVaultAlong) {
  ASSERT_TRUE(create(alice, "alice"));
  const std::string early = upload(alice, "early.txt", "filed by the desk");

  Device laptop;
  const std::string laptop_id = enroll(laptop);
  EXPECT_EQ(download(laptop, early), "filed by the desk");
  const std::string late = upload(laptop, "late.txt", "filed by the laptop");

  // The desk revokes the laptop, since revoke_device refuses the device it runs on.
  auto revoked = run(alice.app, "revoke_device", {{"id", laptop_id}});
  ASSERT_TRUE(revoked) << revoked.error();
  // Two objects were filed, early by the desk and late by the laptop, and the rewrap reports both.
  EXPECT_EQ(*revoked, (Json{{"rewrapped", 2}}));
  auto rows = run(alice.app, "cloud_list");
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(rows->size(), 2U);
  EXPECT_EQ(download(alice, early), "filed by the desk");
  EXPECT_EQ(download(alice, late), "filed by the laptop");
  auto events = run(alice.app, "security_events");
  ASSERT_TRUE(events);
  // No vault_rewrap_skipped event was recorded, so the object the revoked laptop filed was
  // re-keyed as well.
  EXPECT_EQ(events->dump().find("vault_rewrap_skipped"), std::string::npos);
}

}  // namespace
}  // namespace vova::desktop::testing
