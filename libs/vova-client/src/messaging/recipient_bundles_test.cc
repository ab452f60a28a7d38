// Which of an account's devices a message can reach, and what the server's bundle rows
// may get wrong.
#include "vova/client/messaging/recipient_bundles.h"

#include <gtest/gtest.h>

#include <functional>

#include "api/service_test_support.h"
#include "vova/client/api/unix_time.h"
#include "vova/client/common/base64.h"
#include "vova/client/identity/signed_prekey.h"

namespace vova::client {
namespace {

using testing::ScratchDir;
using testing::ServerDevice;

// Registers bob on the test server. now is read once per test, so every case's expiry is relative
// to the same instant.
class RecipientBundlesTest : public testing::ServiceTest {
 protected:
  // A signed prekey of the device at suite 1, as base64url text.
  static std::string prekey_text(const ServerDevice& device, std::string_view device_id,
                                 int64_t expires, const HybridSigningKey* signer = nullptr) {
    // A fresh key on each call; the cases only check whether the prekey is accepted, not which key
    // it carries.
    const HybridKemSecretKey key = *HybridKemSecretKey::generate(kSuiteBase);
    // The signer override lets a case sign with a key that is not in bob's certificate.
    auto prekey = SignedPrekey::create(signer ? *signer : device.keys.signing, kSignedPrekey,
                                       device_id, 1, expires, key.public_key());
    EXPECT_TRUE(prekey);
    return base64url_encode(*prekey->encode());
  }

  const int64_t now = static_cast<int64_t>(unix_now());
  testing::ServerAccount bob = register_account("bob");
};

TEST_F(RecipientBundlesTest, UnusableRowsAreSkippedAndCounted) {
  const ServerDevice& device = bob.devices[0];
  const std::string id = device.device_id;
  const HybridSigningKey stranger = *HybridSigningKey::generate(kSuiteBase);
  struct Case {
    const char* name;
    std::function<std::vector<DeviceBundle>()> rows;
    bool usable;
  };
  // Rows are built lazily inside the scoped trace, so a failure in prekey_text is reported under
  // the case's name.
  const Case cases[] = {
      {"valid", [&] { return std::vector<DeviceBundle>{{id, prekey_text(device, id, now + 60)}}; }, true},
      {"expiring now", [&] { return std::vector<DeviceBundle>{{id, prekey_text(device, id, now)}}; }, true},
      {"no row", [&] { return std::vector<DeviceBundle>{{"other", prekey_text(device, id, now + 60)}}; }, false},
      {"null prekey", [&] { return std::vector<DeviceBundle>{{id, std::nullopt}}; }, false},
      {"not base64url", [&] { return std::vector<DeviceBundle>{{id, "***"}}; }, false},
      {"not a prekey", [&] { return std::vector<DeviceBundle>{{id, "AAAA"}}; }, false},
      {"expired", [&] { return std::vector<DeviceBundle>{{id, prekey_text(device, id, now - 1)}}; }, false},
      {"other device id",
       [&] { return std::vector<DeviceBundle>{{id, prekey_text(device, "other", now + 60)}}; }, false},
      {"signed by another key",
       [&] { return std::vector<DeviceBundle>{{id, prekey_text(device, id, now + 60, &stranger)}}; }, false},
      {"first matching row counts",
       [&] {
         // The null row comes first and is the one found, so the valid row after it never counts.
         return std::vector<DeviceBundle>{{id, std::nullopt}, {id, prekey_text(device, id, now + 60)}};
       },
       false},
  };
  // The account state comes from bob's identity log, so its active devices are the ones he
  // registered.
  const AccountState account = *verify_identity_log(bob.log);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecipientBundles out;
    // An empty own-device id excludes no device.
    collect_bundles(account, c.rows(), kSuiteBase, "", now, out);
    // Each case expects exactly one key or one skip, which assumes that bob's account has a single
    // active device.
    EXPECT_EQ(out.keys.size(), c.usable ? 1u : 0u);
    EXPECT_EQ(out.skipped, c.usable ? 0u : 1u);
    if (c.usable) {
      EXPECT_EQ(out.addresses, (std::vector<DeviceAddress>{{bob.account_id, id}}));
    }
  }
  // A prekey of another suite than asked for, and this device itself.
  RecipientBundles out;
  // Asking for kSuiteStrong with a base-suite prekey counts the device as skipped, whether the
  // certificate lacks strong keys or the suite does not match.
  collect_bundles(account, {{{id, prekey_text(device, id, now + 60)}}}, kSuiteStrong, "", now, out);
  EXPECT_EQ(out.skipped, 1u);
  out = {};
  // Passing the device's own id drops it entirely: no key and no skip.
  collect_bundles(account, {{{id, prekey_text(device, id, now + 60)}}}, kSuiteBase, id, now, out);
  EXPECT_EQ(out.skipped, 0u);
  EXPECT_TRUE(out.keys.empty());
}

TEST_F(RecipientBundlesTest, ContactWithoutUsableDeviceFailsTheWholeCall) {
  testing::ServerAccount alice = register_account("alice");
  ScratchDir dir;
  Client client = open_client(alice, dir);
  testing::add_contact(client, bob);
  ASSERT_TRUE(client.ensure_session());
  // alice's own account is in the list, and no devices on her side does not fail the call. The
  // failure comes from bob alone.
  const std::vector<std::string> accounts = {alice.account_id, bob.account_id};
  auto bundles = fetch_bundles(client, accounts, kSuiteBase);
  ASSERT_FALSE(bundles);
  EXPECT_EQ(bundles.error().message(),
            "invalid input: no reachable device for " + bob.account_id +
                " at the base level (no valid base prekeys); try again later");

  ScratchDir bob_dir;
  Client bob_client = open_client(bob, bob_dir);
  // bob's client uploads prekeys, which makes his row usable for the second fetch.
  ASSERT_TRUE(bob_client.replenish_prekeys());
  bundles = fetch_bundles(client, accounts, kSuiteBase);
  ASSERT_TRUE(bundles) << bundles.error().message();
  EXPECT_EQ(bundles->addresses, (std::vector<DeviceAddress>{{bob.account_id, bob.devices[0].device_id}}));
  // alice's only device is excluded without being counted.
  EXPECT_EQ(bundles->skipped, 0u) << "this device is neither reached nor counted";
}

}  // namespace
}  // namespace vova::client
