/*
 * Exercises refresh_contact and identity_of, and the client's own identity checks, against a test
 * service. The fixture registers alice and bob, opens alice's client and adds bob as a contact.
 * Each test changes what the service hands out as a log, refreshes, and checks the returned trust
 * state, the contact's pin and trust events, the security events and, through saved_state, what
 * reached disk. OwnIdentityTest logs in first and drives own_identity and verify_own_identity the
 * same way.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "api/service_test_support.h"
#include "vova/client/state/security_event.h"
#include "vova/client/keystore/state_file.h"

namespace vova::client {
namespace {

using testing::ScratchDir;

// Alice's client with Bob as a verified contact.
class ContactRefreshTest : public testing::ServiceTest {
 protected:
  // Members are built in declaration order, so dir exists before open_client uses it, and both
  // accounts are registered before bob is added as a contact in the body.
  ContactRefreshTest()
      : alice(register_account("alice")),
        bob(register_account("bob")),
        client(open_client(alice, dir)) {
    testing::add_contact(client, bob);
  }

  const Contact& bob_contact() { return client.state().contacts.at(bob.account_id); }

  // The State as the next unlock reads it.
  State saved_state() {
    // Opens a second handle on the same directory, so the result reflects only what save_state
    // wrote, not the client's in-memory State.
    auto reopened = open_account(dir.path(), testing::fast_protector("pw"));
    EXPECT_TRUE(reopened);
    return reopened->state();
  }

  // The account's log as a server would hand it out: the same account, but a new identity
  // key that signs a new genesis and certificate, with no rotation from the old key.
  void serve_new_identity_key(testing::ServerAccount& account) {
    account.aik = *HybridSigningKey::generate(1);
    account.log = *new_identity_log(account.aik, account.account_id, unix_now());
    add_device(account);
    // The encoded log replaces what the service holds, so the next fetch sees only the new
    // history.
    ASSERT_TRUE(service.replace_identity_log(account.account_id, *encode_log_entries(account.log)));
  }

  void revoke(testing::ServerAccount& account, size_t device) {
    // Verifies the account's current local log to find the certificate of the device at that index
    // in account.devices. The revocation is appended locally only, so callers push_log afterwards.
    auto state = verify_identity_log(account.log);
    const DeviceCert& cert = state->devices.at(account.devices.at(device).device_id);
    auto revocation = issue_revocation(account.aik, cert, kRevocationLost, unix_now());
    ASSERT_TRUE(revocation);
    ASSERT_TRUE(append_log_entry(account.log, account.aik,
                                 LogEvent{LogEvent::DeviceRevoked{*revocation}}, unix_now()));
  }

  std::vector<SecurityEvent> events_of_kind(std::string_view kind) {
    std::vector<SecurityEvent> out;
    for (const auto& event : client.state().security_events) {
      if (event.kind == kind) out.push_back(event);
    }
    return out;
  }

  ScratchDir dir;
  testing::ServerAccount alice;
  testing::ServerAccount bob;
  Client client;
};

TEST_F(ContactRefreshTest, AddedAndRevokedDevicesAreRecordedInLogOrder) {
  const testing::ServerDevice phone = add_device(bob, "phone");
  // Index 1 is the phone added above. Revoking it before index 0 puts the revocations in the log
  // in the order events[1] and events[2] check below.
  revoke(bob, 1);
  revoke(bob, 0);
  push_log(bob);

  auto refreshed = client.refresh_contact(bob.account_id);
  ASSERT_TRUE(refreshed) << refreshed.error().message();
  EXPECT_EQ(refreshed->state, TrustState::kVerified);
  ASSERT_TRUE(refreshed->account);
  // Five entries: the two the account starts with, the added phone and two revocations.
  // FirstCheckPinsTheLogAsVerified shows the same starting point reaching 3 after one added
  // device.
  EXPECT_EQ(refreshed->account->length, 5u);

  const Contact& contact = bob_contact();
  EXPECT_EQ(contact.state, TrustState::kVerified);
  // The pin moves to the new log head and stays marked verified.
  EXPECT_EQ(contact.pin, pin_for(*verify_identity_log(bob.log), true));
  ASSERT_EQ(contact.events.size(), 3u);
  EXPECT_EQ(contact.events[0].second, (TrustEvent{TrustEvent::DeviceAdded{phone.device_id, "phone"}}));
  EXPECT_EQ(contact.events[1].second, (TrustEvent{TrustEvent::DeviceRevoked{phone.device_id}}));
  EXPECT_EQ(contact.events[2].second,
            (TrustEvent{TrustEvent::DeviceRevoked{bob.devices[0].device_id}}));
  // Each trust event carries the refresh time from unix_now, never zero.
  for (const auto& [at, event] : contact.events) EXPECT_GT(at, 0);

  const auto revoked = events_of_kind(security_event::kDeviceRevoked);
  ASSERT_EQ(revoked.size(), 2u);
  EXPECT_EQ(revoked[0].detail, "bob revoked a device.");
  // Only the two revocations raise security events; the added device raises none.
  EXPECT_EQ(client.state().security_events.size(), 2u);
  // Comparing with a fresh reopen shows that the changed contact and the security events were
  // saved.
  EXPECT_EQ(saved_state(), client.state());
}

TEST_F(ContactRefreshTest, NewIdentityKeyWithoutRotationBlocksTheContact) {
  const Contact before = bob_contact();
  serve_new_identity_key(bob);

  auto refreshed = client.refresh_contact(bob.account_id);
  ASSERT_TRUE(refreshed) << refreshed.error().message();
  EXPECT_EQ(refreshed->state, TrustState::kCredentialChanged);
  EXPECT_FALSE(refreshed->account);
  // A blocking check leaves the pin and the trust history exactly as they were.
  EXPECT_EQ(bob_contact().pin, before.pin);
  EXPECT_EQ(bob_contact().events, before.events);
  EXPECT_EQ(bob_contact().state, TrustState::kCredentialChanged);
  const auto changed = events_of_kind(security_event::kCredentialChanged);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].detail, "bob's security credentials changed. Verify before sending.");
  EXPECT_EQ(saved_state(), client.state());

  // Nothing more is recorded while the contact waits for the user.
  auto again = client.refresh_contact(bob.account_id);
  // This second refresh returns early on the blocked state, so no second security event appears.
  ASSERT_TRUE(again);
  EXPECT_EQ(again->state, TrustState::kCredentialChanged);
  EXPECT_FALSE(again->account);
  EXPECT_EQ(client.state().security_events.size(), 1u);

  // identity_of turns the blocked state into needs_reverification without recording anything new.
  auto identity = client.identity_of(bob.account_id);
  ASSERT_FALSE(identity);
  EXPECT_EQ(identity.error(), ClientError::needs_reverification(bob.account_id));
  EXPECT_EQ(client.state().security_events.size(), 1u);
}

// Once a log was verified with the pin, refreshing it again shares the state kept from then
// and saves nothing; the server swapping the history behind the pin is still refused,
// whatever it appends, and so is a log cut short.
TEST_F(ContactRefreshTest, KeptStateNeverStandsForASwappedHistory) {
  // The first refresh verifies the log under the pin and keeps the resulting state in
  // verified_logs.
  auto first = client.refresh_contact(bob.account_id);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(first->account);
  const auto state_file = client.account_dir() / "state.bin";
  // The state file's write time is taken so the second, unchanged refresh can be shown to skip
  // save_state.
  const auto written = std::filesystem::last_write_time(state_file);
  auto again = client.refresh_contact(bob.account_id);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->state, TrustState::kVerified);
  // Nothing new arrived, so the kept AccountState comes back as the very same shared object.
  EXPECT_EQ(again->account, first->account);
  EXPECT_EQ(std::filesystem::last_write_time(state_file), written);

  const struct {
    const char* name;
    std::function<void()> serve;
  } cases[] = {
      {"same key, another history of the same length",
       [this] {
         // A later genesis time under the same key gives a different history, which reaches the
         // same length once one device is added.
         bob.log = *new_identity_log(bob.aik, bob.account_id, unix_now() + 1);
         add_device(bob);
       }},
      {"same key, another history, grown",
       [this] {
         bob.log = *new_identity_log(bob.aik, bob.account_id, unix_now() + 1);
         add_device(bob);
         add_device(bob, "phone");
       }},
      {"cut short", [this] { bob.log.erase(bob.log.begin() + 1, bob.log.end()); }},
  };
  // pinned and genuine let every case start from the same contact and the same log.
  const Contact pinned = bob_contact();
  const IdentityLog genuine = bob.log;
  for (const auto& c : cases) {
    // The previous case leaves the contact at kWarning, which would make refresh_contact return
    // before checking anything, so the pinned contact is put back first.
    client.state().contacts.at(bob.account_id) = pinned;
    ASSERT_TRUE(service.replace_identity_log(bob.account_id, *encode_log_entries(genuine)));
    // Verifying the genuine log again means verified_logs holds kept state when the altered log
    // arrives.
    ASSERT_TRUE(client.refresh_contact(bob.account_id));
    ASSERT_TRUE(client.verified_logs().contains(bob.account_id)) << c.name;
    c.serve();
    ASSERT_TRUE(service.replace_identity_log(bob.account_id, *encode_log_entries(bob.log)));
    auto refreshed = client.refresh_contact(bob.account_id);
    ASSERT_TRUE(refreshed) << c.name;
    // Each altered log ends in kWarning. The pin does not move, and the kept state is dropped so
    // it cannot stand in for a later fetch.
    EXPECT_EQ(refreshed->state, TrustState::kWarning) << c.name;
    EXPECT_FALSE(refreshed->account) << c.name;
    EXPECT_EQ(bob_contact().pin, pinned.pin) << c.name;
    EXPECT_FALSE(client.verified_logs().contains(bob.account_id)) << c.name;
    // Restores the local log so the next case alters the genuine history.
    bob.log = genuine;
  }
}

TEST_F(ContactRefreshTest, LogOfAnotherAccountIsAWarning) {
  // With the pin removed there is nothing pinned to compare, yet a log belonging to carol is still
  // refused with a warning rather than accepted as bob's.
  client.state().contacts.at(bob.account_id).pin.reset();
  const testing::ServerAccount carol = register_account("carol");
  ASSERT_TRUE(service.replace_identity_log(bob.account_id, *encode_log_entries(carol.log)));

  auto refreshed = client.refresh_contact(bob.account_id);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->state, TrustState::kWarning);
  EXPECT_FALSE(bob_contact().pin);
  // No trust events are taken from the foreign log, and the pin stays empty.
  EXPECT_TRUE(bob_contact().events.empty());
  const auto warnings = events_of_kind(security_event::kIdentityWarning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].detail, "bob's identity history is inconsistent.");
}

TEST_F(ContactRefreshTest, RotationMakesTheContactUnverifiedWithoutASecurityEvent) {
  auto new_aik = *HybridSigningKey::generate(1);
  // The rotation introduces new_aik and is appended under the old key, so the log remains a signed
  // continuation of what was pinned.
  auto rotation = make_aik_rotation(new_aik, bob.aik.verifying_key());
  ASSERT_TRUE(rotation);
  ASSERT_TRUE(append_log_entry(bob.log, bob.aik, *rotation, unix_now()));
  push_log(bob);

  auto refreshed = client.refresh_contact(bob.account_id);
  ASSERT_TRUE(refreshed) << refreshed.error().message();
  // A rotation lowers the contact to unverified and clears the pin's verified flag, but it raises
  // no security event and does not block use.
  EXPECT_EQ(refreshed->state, TrustState::kUnverified);
  ASSERT_EQ(bob_contact().events.size(), 1u);
  EXPECT_EQ(bob_contact().events[0].second, TrustEvent{TrustEvent::IdentityRotated{}});
  EXPECT_FALSE(bob_contact().pin->verified);
  EXPECT_TRUE(client.state().security_events.empty());
  // An unverified contact still passes the gate.
  EXPECT_TRUE(client.identity_of(bob.account_id));
}

TEST_F(ContactRefreshTest, AccountThatIsNoContactIsNotFoundWithoutARequest) {
  // A fresh random id cannot be one of the contacts.
  const std::string stranger = *new_random_uuid();
  // Counting requests before and after shows that both calls are refused before ensure_session or
  // any fetch.
  const size_t before = server.requests().size();
  auto refreshed = client.refresh_contact(stranger);
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error(), ClientError::not_found(stranger));
  EXPECT_EQ(client.identity_of(stranger).error(), ClientError::not_found(stranger));
  EXPECT_EQ(server.requests().size(), before);
}

TEST_F(ContactRefreshTest, RefreshLogsInFirst) {
  // The client starts without a token; refresh_contact's ensure_session logs in before fetching
  // the log.
  ASSERT_FALSE(client.api().has_token());
  ASSERT_TRUE(client.refresh_contact(bob.account_id));
  EXPECT_TRUE(client.api().has_token());
}

TEST_F(ContactRefreshTest, OwnIdNeverConsultsTheContacts) {
  // A blocked contact stored under alice's own id would make identity_of fail if that contact were
  // consulted.
  Contact blocked;
  blocked.account_id = alice.account_id;
  blocked.state = TrustState::kCredentialChanged;
  client.state().contacts[alice.account_id] = blocked;
  // The own-id branch never calls refresh_contact, and so never reaches its ensure_session; the
  // client logs in here instead.
  ASSERT_TRUE(client.authenticate());
  auto identity = client.identity_of(alice.account_id);
  ASSERT_TRUE(identity) << identity.error().message();
  EXPECT_EQ((*identity)->account_id, alice.account_id);
}

class OwnIdentityTest : public ContactRefreshTest {
 protected:
  // Every own-identity test runs on a logged-in client.
  OwnIdentityTest() { EXPECT_TRUE(client.authenticate()); }
};

TEST_F(OwnIdentityTest, FirstCheckPinsTheLogAsVerified) {
  // With no own pin, the first check has nothing to compare against and pins what it sees.
  client.state().own_pin.reset();
  add_device(alice, "phone");
  push_log(alice);

  auto own = client.verify_own_identity();
  ASSERT_TRUE(own) << own.error().message();
  EXPECT_EQ(own->log, alice.log);
  EXPECT_EQ(own->account.length, 3u);
  // The pin records the three-entry log with verified set, and it is saved straight away.
  EXPECT_EQ(client.state().own_pin, pin_for(own->account, true));
  EXPECT_EQ(saved_state().own_pin, client.state().own_pin);
  EXPECT_TRUE(client.state().security_events.empty());
}

TEST_F(OwnIdentityTest, ForkedOwnLogWarnsOnEveryCheck) {
  const auto pinned = client.state().own_pin;
  // Another genesis under the same key: the history no longer holds the pinned entries.
  alice.log = *new_identity_log(alice.aik, alice.account_id, unix_now() + 1);
  add_device(alice);
  ASSERT_TRUE(service.replace_identity_log(alice.account_id, *encode_log_entries(alice.log)));

  // Two rounds show that the warning is raised again on every check and saved each time, while the
  // pin never moves to the forked log.
  for (size_t check = 1; check <= 2; ++check) {
    auto own = client.own_identity();
    ASSERT_FALSE(own);
    EXPECT_EQ(own.error(), ClientError::needs_reverification("own account"));
    const auto warnings = events_of_kind(security_event::kOwnIdentityWarning);
    ASSERT_EQ(warnings.size(), check);
    EXPECT_EQ(warnings.back().detail,
              "Your identity log could not be verified against the pinned history");
    EXPECT_EQ(client.state().own_pin, pinned);
    EXPECT_EQ(saved_state().security_events, client.state().security_events);
  }
}

TEST_F(OwnIdentityTest, LogOfAnotherAccountIsRefusedWithoutAWarning) {
  // Disk state is captured first and the pin is then reset in memory only, so the final comparison
  // shows that the refused check saved nothing.
  const State on_disk = saved_state();
  client.state().own_pin.reset();
  ASSERT_TRUE(service.replace_identity_log(alice.account_id, *encode_log_entries(bob.log)));
  auto own = client.own_identity();
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error(), ClientError::needs_reverification("own account"));
  // A contact's foreign log gives kIdentityWarning, but this refusal of the own log records no
  // security event.
  EXPECT_TRUE(client.state().security_events.empty());
  EXPECT_FALSE(client.state().own_pin);
  EXPECT_EQ(saved_state(), on_disk);
}

}  // namespace
}  // namespace vova::client
