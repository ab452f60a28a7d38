#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <ostream>

#include "two_profiles_test_support.h"
#include "vova/client/api/provisioning.h"
#include "vova/client/common/base64.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/state/security_event.h"
#include "vova/crypto/suite.h"

namespace vova::desktop::testing {
namespace {

class Enrollment : public TwoProfiles {
 protected:
  Json enroll_args(const std::string& device_name) const {
    Json args = create_args("alice");
    args["device_name"] = device_name;
    return args;
  }

  // The manager's listing, which also registers its nonce for new requests.
  Json listing() {
    auto rows = run(alice.app, "pending_enrollments");
    EXPECT_TRUE(rows) << rows.error();
    return rows ? *rows : Json::array();
  }

  Json code_of(Device& device) {
    auto code = run(device.app, "enrollment_code");
    EXPECT_TRUE(code) << code.error();
    return code ? code->at("code") : Json();
  }
};

Json row_named(const Json& rows, const std::string& name) {
  for (const Json& row : rows) {
    if (row.at("device_name") == name) return row;
  }
  ADD_FAILURE() << "no row for " << name;
  return Json::object();
}

// A new device joins Alice's account: both screens show the same code, the manager
// approves, and the new device installs the account key and the contacts; both list the
// account's devices; then the new manager device revokes the first one.
TEST_F(Enrollment, NewDeviceJoinsComparesCodesAndIsProvisioned) {
  ASSERT_TRUE(create(alice, "alice"));
  ASSERT_TRUE(create(bob, "bob"));
  ASSERT_TRUE(run(alice.app, "add_contact", {{"username", "bob"}}));

  Device laptop;
  auto begun = run(laptop.app, "begin_enrollment", enroll_args("laptop"));
  ASSERT_TRUE(begun) << begun.error();
  EXPECT_EQ(*begun, Json::object());
  EXPECT_EQ(code_of(laptop), Json(nullptr));  // no manager nonce yet

  Json row = row_named(listing(), "laptop");
  EXPECT_EQ(row.at("code"), Json(nullptr));  // the device nonce is not revealed yet
  EXPECT_EQ(run(alice.app, "approve_enrollment", {{"id", row.at("id")}}),
            command_error("invalid input: the new device has not shown its code yet"));
  const Json code = code_of(laptop);
  ASSERT_TRUE(code.is_string());
  EXPECT_EQ(code_of(laptop), code);  // revealed once, same code after
  row = row_named(listing(), "laptop");
  EXPECT_EQ(row.at("code"), code);
  EXPECT_EQ(row.at("warning"), Json(nullptr));

  auto waiting = run(laptop.app, "complete_enrollment");
  ASSERT_TRUE(waiting) << waiting.error();
  EXPECT_EQ(waiting->at("done"), false);
  EXPECT_EQ(waiting->at("account").at("pending_enrollment"), true);

  auto approved = run(alice.app, "approve_enrollment", {{"id", row.at("id")}, {"manager", true}});
  ASSERT_TRUE(approved) << approved.error();
  EXPECT_EQ(listing(), Json::array());
  EXPECT_EQ(run(alice.app, "approve_enrollment", {{"id", row.at("id")}}),
            command_error("not found: " + row.at("id").get<std::string>()));

  auto done = run(laptop.app, "complete_enrollment");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->at("done"), true);
  const Json account = done->at("account");
  EXPECT_EQ(account.at("manager"), true);
  EXPECT_EQ(account.at("pending_enrollment"), false);
  EXPECT_EQ(account.at("username"), "alice");
  auto contacts = run(laptop.app, "contacts");
  ASSERT_TRUE(contacts && contacts->size() == 1);
  EXPECT_EQ(contacts->at(0).at("username"), "bob");

  auto alice_devices = run(alice.app, "devices");
  auto laptop_devices = run(laptop.app, "devices");
  ASSERT_TRUE(alice_devices && laptop_devices) << alice_devices.error() << laptop_devices.error();
  ASSERT_EQ(alice_devices->size(), 2U);
  const std::string laptop_id = account.at("device_id");
  for (const Json& device : *laptop_devices) {
    EXPECT_EQ(device.at("status"), "active");
    EXPECT_EQ(device.at("current"), device.at("id") == laptop_id);
  }

  // The new device talks with Bob for the account: its message reaches Bob, and Bob's
  // reply reaches both of Alice's devices.
  const std::string alice_id = account.at("account_id");
  const std::string bob_id = run(bob.app, "status")->at("account").at("account_id");
  ASSERT_TRUE(run(bob.app, "add_contact", {{"username", "alice"}}));
  auto sent = run(laptop.app, "send", {{"to", {bob_id}}, {"text", "from the laptop"}});
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(run(bob.app, "sync"), (Json{{"new", 1}}));
  ASSERT_TRUE(run(bob.app, "send", {{"to", {alice_id}}, {"text", "hello both"}}));
  for (Device* device : {&laptop, &alice}) {
    auto synced = run(device->app, "sync");
    ASSERT_TRUE(synced) << synced.error();
    auto thread = run(device->app, "messages", {{"conv", sent->at("conv")}});
    ASSERT_TRUE(thread) << thread.error();
    EXPECT_NE(thread->dump().find("hello both"), std::string::npos) << thread->dump();
  }

  // The new manager device removes the old one; the old one cannot remove itself.
  const std::string desk_id = run(alice.app, "status")->at("account").at("device_id");
  EXPECT_EQ(run(alice.app, "revoke_device", {{"id", desk_id}}),
            command_error("invalid input: cannot revoke the current device from itself"));
  auto revoked = run(laptop.app, "revoke_device", {{"id", desk_id}});
  ASSERT_TRUE(revoked) << revoked.error();
  EXPECT_EQ(*revoked, (Json{{"rewrapped", 0}}));
  laptop_devices = run(laptop.app, "devices");
  ASSERT_TRUE(laptop_devices);
  for (const Json& device : *laptop_devices) {
    EXPECT_EQ(device.at("status"), device.at("id") == desk_id ? "revoked" : "active");
  }
  auto events = run(laptop.app, "security_events");
  ASSERT_TRUE(events) << events.error();
  EXPECT_NE(events->dump().find("Device " + desk_id + " was revoked."), std::string::npos);
}

// Approved without the manager flag (a text "true" is no JSON true), the new device gets
// the contacts but not the account key, so it can neither approve nor revoke.
TEST_F(Enrollment, DeviceApprovedWithoutManagerFlagIsNoManager) {
  ASSERT_TRUE(create(alice, "alice"));
  Device laptop;
  ASSERT_TRUE(run(laptop.app, "begin_enrollment", enroll_args("laptop")));
  const std::string request = row_named(listing(), "laptop").at("id");
  ASSERT_TRUE(code_of(laptop).is_string());
  ASSERT_TRUE(run(alice.app, "approve_enrollment", {{"id", request}, {"manager", "true"}}));
  auto done = run(laptop.app, "complete_enrollment");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->at("done"), true);
  EXPECT_EQ(done->at("account").at("manager"), false);

  const std::string not_manager =
      "Only a manager device can do this. Use a device that holds your account key.";
  const std::string desk_id = run(alice.app, "status")->at("account").at("device_id");
  EXPECT_EQ(run(laptop.app, "revoke_device", {{"id", desk_id}}), command_error(not_manager));
  EXPECT_EQ(run(laptop.app, "approve_enrollment", {{"id", request}}), command_error(not_manager));
  auto devices = run(alice.app, "devices");
  ASSERT_TRUE(devices) << devices.error();
  EXPECT_EQ(devices->size(), 2U);
}

// A request whose content the server swaps after the manager's nonce is in gets no code
// and cannot be approved; the other requests stay listed and a rejected one leaves.
TEST_F(Enrollment, SwappedRequestIsFlaggedAndRefused) {
  ASSERT_TRUE(create(alice, "alice"));
  Device laptop;
  Device tablet;
  ASSERT_TRUE(run(laptop.app, "begin_enrollment", enroll_args("laptop")));
  ASSERT_TRUE(run(tablet.app, "begin_enrollment", enroll_args("tablet")));
  const Json rows = listing();
  const std::string laptop_request = row_named(rows, "laptop").at("id");
  ASSERT_EQ(rows.size(), 2U);

  // The server hands the manager other keys and another commitment under the laptop's
  // request once the manager's nonce is in.
  test_server::EnrollmentRequest swapped;
  swapped.device_id = "other-device";
  swapped.device_name = "laptop";
  swapped.sig_pk = client::base64url_encode(Bytes(64, 1));
  swapped.kem_pk = client::base64url_encode(Bytes(64, 2));
  swapped.commit = client::base64url_encode(Bytes(48, 3));
  ASSERT_TRUE(service.swap_enrollment(laptop_request, swapped));
  ASSERT_TRUE(code_of(laptop).is_string());
  ASSERT_TRUE(code_of(tablet).is_string());

  const Json after = listing();
  ASSERT_EQ(after.size(), 2U);
  const Json& bad = after.at(0).at("id") == laptop_request ? after.at(0) : after.at(1);
  EXPECT_EQ(bad.at("code"), Json(nullptr));
  EXPECT_TRUE(bad.at("warning").is_string());
  EXPECT_TRUE(row_named(after, "tablet").at("code").is_string());
  const auto refused = run(alice.app, "approve_enrollment", {{"id", laptop_request}});
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("integrity check"), std::string::npos) << refused.error();

  ASSERT_TRUE(run(alice.app, "reject_enrollment", {{"id", laptop_request}}));
  EXPECT_EQ(listing().size(), 1U);
  EXPECT_EQ(run(laptop.app, "complete_enrollment")->at("error"), "invalid input: enrollment rejected");
  EXPECT_EQ(run(alice.app, "reject_enrollment", {{"id", "nope"}}),
            command_error("server error 404: enrollment not found"));
}


// Runs `change` on the device's open account under the account lock, as a command would.
void on_account(Device& device, const std::function<void(client::Client&)>& change) {
  std::promise<void> done;
  device.app.with_account([&](std::unique_ptr<client::Client>& slot) {
    change(*slot);
    done.set_value();
  });
  done.get_future().wait();
}

// Alice's desk and a laptop whose request is filed and whose code both have seen.
class EnrollmentRefusal : public Enrollment {
 protected:
  void SetUp() override {
    auto created = create(alice, "alice");
    ASSERT_TRUE(created) << created.error();
    account_id = created->at("account").at("account_id");
    ASSERT_TRUE(run(laptop.app, "begin_enrollment", enroll_args("laptop")));
    request = row_named(listing(), "laptop").at("id");
    ASSERT_TRUE(code_of(laptop).is_string());
  }

  size_t mismatch_events() {
    size_t count = 0;
    on_account(laptop, [&count](client::Client& client) {
      count = std::ranges::count(client.state().security_events,
                                 client::security_event::kEnrollmentIdentityMismatch,
                                 &client::SecurityEvent::kind);
    });
    return count;
  }

  Device laptop;
  std::string account_id;
  std::string request;
};

// Each case approves the laptop and then breaks one thing the laptop checks before it
// takes the account's keys: the reply ends the wait for good with a stable code, and the
// laptop stays a pending device without the account key.
enum class Breach {
  NotCompared,         // the laptop never revealed its nonce, so no code was compared
  DeviceNotInLog,      // the server hands out the log from before the approval
  OtherKeys,           // the certificate lists a key set the laptop does not hold
  SelfSignedProvisioning,  // the provisioning was sealed and signed by the laptop itself
};

struct RefusalCase {
  const char* name;
  Breach breach;
  const char* error;
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class CompleteEnrollmentRefusal : public EnrollmentRefusal,
                                  public ::testing::WithParamInterface<RefusalCase> {
 protected:
  void breach(Breach what) {
    switch (what) {
      case Breach::NotCompared:
        on_account(laptop, [](client::Client& c) { c.state().enroll_revealed = false; });
        return;
      case Breach::DeviceNotInLog: {
        std::vector<Bytes> log = service.identity_log(account_id);
        log.pop_back();
        ASSERT_TRUE(service.replace_identity_log(account_id, std::move(log)));
        return;
      }
      case Breach::OtherKeys:
        on_account(laptop, [](client::Client& c) {
          std::erase_if(c.secrets().suite_keys, [](const auto& k) { return k.suite == kSuiteUltra; });
        });
        return;
      case Breach::SelfSignedProvisioning: {
        // The laptop is a trusted device of the account by now, but never a signer for
        // itself.
        std::string forged;
        on_account(laptop, [&forged](client::Client& c) {
          auto kem = client::device_kem_secret(c.secrets());
          ASSERT_TRUE(kem);
          auto sealed = client::seal_provisioning(c, kem->public_key(), true);
          ASSERT_TRUE(sealed) << sealed.error().message();
          forged = client::base64url_encode(*sealed);
        });
        ASSERT_TRUE(service.replace_provisioning(request, forged));
        return;
      }
    }
  }
};

TEST_P(CompleteEnrollmentRefusal, EndsTheWaitAndInstallsNothing) {
  const RefusalCase& c = GetParam();
  ASSERT_TRUE(run(alice.app, "approve_enrollment", {{"id", request}, {"manager", true}}));
  breach(c.breach);
  for (int poll = 0; poll < 2; ++poll) {  // polling again gives the same answer
    auto reply = run(laptop.app, "complete_enrollment");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->at("done"), false);
    EXPECT_EQ(reply->at("ended"), "refused");
    EXPECT_EQ(reply->at("error"), c.error);
    EXPECT_EQ(reply->at("account").at("pending_enrollment"), true);
    EXPECT_EQ(reply->at("account").at("manager"), false);
  }
  EXPECT_EQ(run(laptop.app, "contacts"), Json::array());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, CompleteEnrollmentRefusal,
    ::testing::Values(
        RefusalCase{"ApprovedWithoutCodeComparison", Breach::NotCompared,
                    "invalid input: approved without code comparison"},
        RefusalCase{"DeviceNotInIdentityLog", Breach::DeviceNotInLog,
                    "invalid input: device not in identity log"},
        RefusalCase{"CertificateOfOtherKeys", Breach::OtherKeys,
                    "invalid input: certificate does not match this device's keys"},
        RefusalCase{"ProvisioningSignedByTheNewDevice", Breach::SelfSignedProvisioning,
                    "The sender's signature could not be verified. The item was not opened."}),
    [](const auto& test) { return std::string(test.param.name); });

// Queues the command `count` times at once, as the waiting card does when the core is
// slower than its polling; the replies in the order they came.
std::vector<CommandResult> run_queued(AppState& app, const std::string& cmd, size_t count) {
  std::vector<std::promise<CommandResult>> replies(count);
  std::vector<std::future<CommandResult>> pending;
  for (auto& reply : replies) pending.push_back(reply.get_future());
  for (auto& reply : replies) {
    dispatch_command(app, cmd, Json::object(),
                     [&reply](CommandResult result) { reply.set_value(std::move(result)); });
  }
  std::vector<CommandResult> out;
  for (auto& future : pending) {
    if (future.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
      ADD_FAILURE() << "no reply";
      out.push_back(command_error("no reply"));
      continue;
    }
    out.push_back(future.get());
  }
  return out;
}

// A step after the saved completion fails once (or nothing fails), and three polls are
// queued at once: the one that meets the failure reports it as an error the page polls
// past, every other says done, none tells the enrolled device it was refused, and the
// prekeys are on the server once the polls are through.
struct LaterStepCase {
  const char* name;
  const char* method;  // the request that fails once; none when nothing fails
  const char* path;
  test_server::Fault fault;
  size_t failures;
  friend void PrintTo(const LaterStepCase& c, std::ostream* os) { *os << c.name; }
};

class CompleteEnrollmentLaterStep : public EnrollmentRefusal,
                                    public ::testing::WithParamInterface<LaterStepCase> {};

TEST_P(CompleteEnrollmentLaterStep, EveryPollAfterTheCompletionAnswersDone) {
  const LaterStepCase& c = GetParam();
  ASSERT_TRUE(run(alice.app, "approve_enrollment", {{"id", request}, {"manager", true}}));
  if (c.method != nullptr) server.fail_request(c.method, c.path, 1, c.fault);
  size_t failed = 0;
  for (const CommandResult& reply : run_queued(laptop.app, "complete_enrollment", 3)) {
    if (!reply) {
      ++failed;
      continue;
    }
    EXPECT_FALSE(reply->contains("ended")) << reply->dump();
    EXPECT_EQ(reply->at("done"), true) << reply->dump();
    EXPECT_EQ(reply->at("account").at("pending_enrollment"), false);
  }
  EXPECT_EQ(failed, c.failures);
  auto later = run(laptop.app, "complete_enrollment");
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->at("done"), true);
  EXPECT_EQ(later->at("account").at("manager"), true);
  const std::string laptop_id = later->at("account").at("device_id");
  EXPECT_FALSE(service.uploaded_prekeys(laptop_id).empty());
}

INSTANTIATE_TEST_SUITE_P(
    LaterSteps, CompleteEnrollmentLaterStep,
    ::testing::Values(
        LaterStepCase{"NothingFails", nullptr, "", test_server::Fault::kUnavailable, 0},
        LaterStepCase{"PrekeyCountUnavailable", "GET", "/api/v1/prekeys/count",
                      test_server::Fault::kUnavailable, 1},
        LaterStepCase{"PrekeyUploadBreaksOff", "POST", "/api/v1/prekeys",
                      test_server::Fault::kDropConnection, 1}),
    [](const auto& test) { return std::string(test.param.name); });

// The identity the server shows after approval is not the one the code confirmed: the
// pin is cleared and the event recorded once, however often the page polls.
TEST_F(EnrollmentRefusal, IdentityMismatchIsRecordedOnce) {
  on_account(laptop, [](client::Client& c) { c.state().enroll_aik_fp = std::string(96, 'a'); });
  ASSERT_TRUE(run(alice.app, "approve_enrollment", {{"id", request}, {"manager", true}}));
  for (int poll = 0; poll < 3; ++poll) {
    auto reply = run(laptop.app, "complete_enrollment");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->at("ended"), "identity_mismatch");
    EXPECT_EQ(reply->at("error"), client::security_event::kEnrollmentIdentityMismatchDetail);
    EXPECT_EQ(reply->at("account").at("pending_enrollment"), true);
  }
  EXPECT_EQ(mismatch_events(), 1U);
  on_account(laptop, [](client::Client& c) { EXPECT_EQ(c.state().own_pin, std::nullopt); });
}

// Without the account fingerprint the code cannot be computed: the nonce is revealed
// and saved first, then the reply ends the wait.
TEST_F(Enrollment, CodeWithoutAccountFingerprintRevealsThenEnds) {
  ASSERT_TRUE(create(alice, "alice"));
  Device laptop;
  ASSERT_TRUE(run(laptop.app, "begin_enrollment", enroll_args("laptop")));
  on_account(laptop, [](client::Client& c) { c.state().enroll_aik_fp.reset(); });
  const std::string request = row_named(listing(), "laptop").at("id");
  auto reply = run(laptop.app, "enrollment_code");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(*reply, (Json{{"code", nullptr}, {"ended", "refused"}, {"error", "invalid input: account fingerprint"}}));
  on_account(laptop, [](client::Client& c) { EXPECT_TRUE(c.state().enroll_revealed); });
  EXPECT_TRUE(service.device_nonce(request).has_value());
}

}  // namespace
}  // namespace vova::desktop::testing
