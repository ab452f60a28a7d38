/*
 * Tests account creation against a local test service through a ServiceTest fixture. One test runs
 * create_account end to end and checks the stored state, the server's identity log and the
 * reopened profile. Another sends hand-made bodies to POST /accounts and checks the status of each
 * refusal. A third checks that storage and push endpoints need a login and that a push
 * registration must be complete and exact.
 */
#include "vova/client/keystore/new_account.h"

#include <gtest/gtest.h>

#include "api/service_test_support.h"
#include "vova/client/common/base64.h"
#include "vova/client/identity/log_entry.h"

namespace vova::client {
namespace {

using testing::ScratchDir;
using testing::ServerAccount;

class NewAccountTest : public testing::ServiceTest {
 protected:
  // Each call builds inputs for the same folder, home/data/profile, with the fast "pw" protector.
  // No lock is passed in, so create_account takes the profile lock itself.
  NewAccountInputs inputs(const std::string& username) const {
    return {.profile_dir = home.path() / "data" / "profile",
            .server = server.origin(),
            .username = username,
            .password = secret_text("a long password"),
            .device_name = "desk",
            .protector = testing::fast_protector("pw"),
            .profile_lock = nullptr};
  }

  ScratchDir home;
};

TEST_F(NewAccountTest, CreatesTheAccountOnTheServerAndAProfileThatUnlocks) {
  // The padded, mixed-case name checks that the stored username is normalized to "alice".
  auto created = create_account(inputs("  Alice "), testing::test_transport());
  ASSERT_TRUE(created) << created.error().message();
  const State& state = created->client.state();
  EXPECT_EQ(state.username, "alice");
  EXPECT_EQ(state.device_kind, "desktop");
  EXPECT_TRUE(state.own_pin.has_value());
  EXPECT_TRUE(state.recovery_backup_pk.has_value());
  EXPECT_EQ(created->client.secrets().aik_suite, 3);
  EXPECT_FALSE(service.uploaded_prekeys(state.device_id).empty());

  // Genesis and the device: the log the server keeps verifies and names one manager.
  auto log = decode_log_entries(service.identity_log(state.account_id));
  ASSERT_TRUE(log);
  auto account = verify_identity_log(*log);
  ASSERT_TRUE(account);
  // At the current time exactly one device is active, and it is the manager created with the
  // account.
  ASSERT_EQ(account->active_devices(static_cast<int64_t>(unix_now())).size(), 1u);
  EXPECT_EQ(account->active_devices(static_cast<int64_t>(unix_now()))[0]->manager, 1);

  // Only profile_dir is read from these inputs here, so the username given makes no difference.
  auto reopened = open_account(inputs("alice").profile_dir, testing::fast_protector("pw"));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->state().account_id, state.account_id);
  // A second creation in the same folder is refused because the account already exists there, even
  // with another name.
  EXPECT_EQ(create_account(inputs("bob"), testing::test_transport()).error(),
            ClientError::invalid_input("profile already exists"));
}

// What POST /accounts refuses, beside a taken name.
TEST_F(NewAccountTest, ServerRefusesMalformedAccounts) {
  ServerAccount alice = register_account("alice");
  // other is an account that is never registered: a level-1 key and a genesis-only log, whose
  // encoded entries fill most of the bodies below.
  ServerAccount other{*new_random_uuid(), "other", *HybridSigningKey::generate(1), {}, {}};
  other.log = *new_identity_log(other.aik, other.account_id, unix_now());
  nlohmann::json entries = nlohmann::json::array();
  const std::vector<Bytes> encoded = *encode_log_entries(other.log);
  for (const Bytes& entry : encoded) entries.push_back(base64url_encode(entry));
  auto body = [&](std::string account_id, std::string username, nlohmann::json log) {
    return nlohmann::json{{"account_id", account_id}, {"username", username},
                          {"password", "pw"}, {"entries", log}};
  };
  // Each case sends a changed body and expects the given status. For example, " ALICE" clashes
  // with the registered "alice" after normalization, which gives 409. A body without a password
  // gives 400.
  struct Case {
    nlohmann::json body;
    uint16_t status;
  } cases[] = {
      {body(other.account_id, " ALICE", entries), 409},
      {body(alice.account_id, "new", entries), 409},
      {body(*new_random_uuid(), "new", entries), 400},           // the log names another id
      {body(other.account_id, "new", nlohmann::json::array({"not base64!"})), 400},
      {body(other.account_id, "new", nlohmann::json::array()), 400},
      {body(other.account_id, "  ", entries), 400},
      {{{"account_id", other.account_id}, {"username", "new"}, {"entries", entries}}, 400},
  };
  auto api = ApiClient::create(server.origin(), testing::test_transport());
  for (const Case& c : cases) {
    auto reply = api->post_json("/accounts", c.body);
    ASSERT_FALSE(reply) << c.body;
    EXPECT_EQ(reply.error().status(), c.status) << c.body;
  }
  // The unchanged body for other is then accepted. This shows that each refusal above came from
  // the field that was changed, and that none of the refused requests created the account.
  EXPECT_TRUE(api->post_json("/accounts", body(other.account_id, "new", entries)));
}

TEST_F(NewAccountTest, StorageAndPushNeedAnActiveDeviceAndAWellFormedRegistration) {
  auto anonymous = ApiClient::create(server.origin(), testing::test_transport());
  // Without a login, both endpoints answer 401.
  EXPECT_EQ(anonymous->get_json("/storage/usage").error().status(), 401);
  EXPECT_EQ(anonymous->delete_json("/push/register").error().status(), 401);

  ServerAccount alice = register_account("alice");
  Client client = open_client(alice, home);
  ASSERT_TRUE(client.authenticate());
  const nlohmann::json good = {{"provider", "apns"}, {"token", "t"}, {"voip_token", "v"}, {"sandbox", true}};
  // Dropping any one of the four fields makes the registration fail with 400.
  for (const char* drop : {"provider", "token", "voip_token", "sandbox"}) {
    nlohmann::json bad = good;
    bad.erase(drop);
    EXPECT_EQ(client.api().post_json("/push/register", bad).error().status(), 400) << drop;
  }
  nlohmann::json other_provider = good;
  // The provider is matched exactly, so "APNS" is refused where "apns" is accepted.
  other_provider["provider"] = "APNS";
  EXPECT_EQ(client.api().post_json("/push/register", other_provider).error().status(), 400);
  EXPECT_TRUE(client.api().post_json("/push/register", good));
  // The server keeps the registration exactly as it was sent, under the device's id.
  EXPECT_EQ(service.push_registration(alice.devices[0].device_id), good);
}

}  // namespace
}  // namespace vova::client
