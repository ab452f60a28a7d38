/*
 * Tests Client::recipient_devices against the test server. The fixture registers Alice and Bob,
 * opens Alice's client and adds Bob as a contact. The cases check the order of the returned keys,
 * which devices count as active, how a missing suite is treated for listed accounts and for this
 * account, and that the first account that cannot be resolved stops the call.
 */
#include <gtest/gtest.h>

#include "api/service_test_support.h"

namespace vova::client {
namespace {

using testing::DeviceOptions;
using testing::ScratchDir;

// Accounts registered with these options hold no suite-3 keys, which the refusal and leave-out
// cases rely on.
constexpr DeviceOptions kSuiteOneOnly{.all_suites = false};
constexpr int64_t kYear = 31'536'000;

// Alice's client with Bob as a verified contact; every device holds keys of every suite.
class RecipientDevicesTest : public testing::ServiceTest {
 protected:
  // The client is opened on dir, which is declared first and so is built before this list runs;
  // moving that field below client would pass open_client an unbuilt directory.
  RecipientDevicesTest()
      : alice(register_account("alice")), bob(register_account("bob")), client(open_client(alice, dir)) {
    testing::add_contact(client, bob);
  }

  // Suite 1 keys live in the device's main key set and other suites in key_sets; a missing suite
  // records a failure and returns the suite-1 key, so the caller's comparison still runs.
  static HybridKemPublicKey kem_key(const testing::ServerDevice& device, SuiteId suite) {
    if (suite == 1) return device.keys.kem.public_key();
    for (const SuiteKeySet& set : device.keys.key_sets) {
      if (set.suite() == suite) return set.kem_public_key;
    }
    ADD_FAILURE() << "no keys of suite " << suite;
    return device.keys.kem.public_key();
  }

  // Counts the server requests for this account's identity log by exact path.
  size_t log_fetches_of(const testing::ServerAccount& account) const {
    size_t n = 0;
    for (const auto& request : server.requests()) {
      if (request.target == "/api/v1/accounts/" + account.account_id + "/identity-log") ++n;
    }
    return n;
  }

  ScratchDir dir;
  testing::ServerAccount alice;
  testing::ServerAccount bob;
  Client client;
};

TEST_F(RecipientDevicesTest, NoAccountListedGivesTheOwnDevicesAfterALogin) {
  auto keys = client.recipient_devices({}, 2);
  ASSERT_TRUE(keys) << keys.error().message();
  EXPECT_EQ(*keys, std::vector{kem_key(alice.devices[0], 2)});
}

TEST_F(RecipientDevicesTest, AccountsInListOrderWithThisAccountLastUnlessListed) {
  const HybridKemPublicKey a = kem_key(alice.devices[0], 1);
  const HybridKemPublicKey b = kem_key(bob.devices[0], 1);
  EXPECT_EQ(client.recipient_devices(std::vector{bob.account_id}, 1), (std::vector{b, a}));
  EXPECT_EQ(client.recipient_devices(std::vector{alice.account_id, bob.account_id}, 1),
            (std::vector{a, b}));
  // Duplicates are not merged: Bob listed twice yields his key twice.
  EXPECT_EQ(client.recipient_devices(std::vector{bob.account_id, bob.account_id}, 1),
            (std::vector{b, b, a}));
}

// Of the four added devices only the phone stays active: one is revoked by a signed log entry
// pushed to the server, one is issued two years back and one an hour ahead.
TEST_F(RecipientDevicesTest, OnlyActiveDevicesCount) {
  add_device(bob, "revoked");
  add_device(bob, "expired", {.issued_offset = -2 * kYear});
  add_device(bob, "not yet valid", {.issued_offset = 3600});
  const testing::ServerDevice phone = add_device(bob, "phone");
  auto state = verify_identity_log(bob.log);
  auto revocation = issue_revocation(bob.aik, state->devices.at(bob.devices[1].device_id),
                                     kRevocationLost, unix_now());
  ASSERT_TRUE(append_log_entry(bob.log, bob.aik, LogEvent{LogEvent::DeviceRevoked{*revocation}},
                               unix_now()));
  push_log(bob);

  auto keys = client.recipient_devices(std::vector{bob.account_id}, 3);
  ASSERT_TRUE(keys) << keys.error().message();
  // Bob's two active devices in device-id order, then Alice's.
  std::vector<HybridKemPublicKey> expected{kem_key(bob.devices[0], 3), kem_key(phone, 3)};
  if (phone.device_id < bob.devices[0].device_id) std::swap(expected[0], expected[1]);
  expected.push_back(kem_key(alice.devices[0], 3));
  EXPECT_EQ(*keys, expected);
}

TEST_F(RecipientDevicesTest, ListedAccountWithoutTheLevelIsRefused) {
  const testing::ServerAccount dave = register_account("dave", kSuiteOneOnly);
  testing::add_contact(client, dave);
  auto keys = client.recipient_devices(std::vector{bob.account_id, dave.account_id}, 3);
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error().message(),
            "invalid input: " + dave.account_id + " has no device that supports ultra encryption");
}

TEST_F(RecipientDevicesTest, ThisAccountWithoutTheLevelIsLeftOut) {
  const testing::ServerAccount solo = register_account("solo", kSuiteOneOnly);
  ScratchDir solo_dir;
  Client solo_client = open_client(solo, solo_dir);
  testing::add_contact(solo_client, bob);

  auto keys = solo_client.recipient_devices(std::vector{bob.account_id}, 3);
  ASSERT_TRUE(keys) << keys.error().message();
  EXPECT_EQ(*keys, std::vector{kem_key(bob.devices[0], 3)});

  auto none = solo_client.recipient_devices({}, 3);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "invalid input: no device supports ultra encryption");
}

// Suite 7 has no level name, so the messages read unknown; with no account listed the general
// error comes, since this account alone may lack the level.
TEST_F(RecipientDevicesTest, SuiteOutsideTheLevelsMatchesNothing) {
  EXPECT_EQ(client.recipient_devices({}, 7).error().message(),
            "invalid input: no device supports unknown encryption");
  EXPECT_EQ(client.recipient_devices(std::vector{bob.account_id}, 7).error().message(),
            "invalid input: " + bob.account_id + " has no device that supports unknown encryption");
}

TEST_F(RecipientDevicesTest, FirstAccountThatCannotBeResolvedEndsIt) {
  const std::string stranger = *new_random_uuid();
  auto keys = client.recipient_devices(std::vector{stranger, bob.account_id}, 1);
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error(), ClientError::not_found(stranger));
  // Resolution stops at the stranger, so Bob's log is never fetched.
  EXPECT_EQ(log_fetches_of(bob), 0u);

  // Putting Bob's contact in the warning state makes the same call fail with needs_reverification.
  client.state().contacts.at(bob.account_id).state = TrustState::kWarning;
  EXPECT_EQ(client.recipient_devices(std::vector{bob.account_id}, 1).error(),
            ClientError::needs_reverification(bob.account_id));
}

}  // namespace
}  // namespace vova::client
