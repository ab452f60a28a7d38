#include "vova/client/identity/pin_check.h"

#include <gtest/gtest.h>

#include "identity/hex_text.h"
#include "identity/test_keys.h"
#include "vova/client/identity/signer_directory.h"

namespace vova::client::pin_check_test {
namespace {

using testing::draft_cert;
using testing::key_set;
using testing::signing_key;

using testing::aik;

DeviceCert cert(std::string device_id, const SuiteKeySet& primary = key_set(1),
                int64_t not_before = 0, int64_t not_after = int64_t{1} << 40) {
  DeviceCert draft = draft_cert("acct", std::move(device_id), 1, primary);
  draft.not_before = not_before;
  draft.not_after = not_after;
  return *DeviceCert::issue(aik(), std::move(draft));
}

IdentityLog extend(IdentityLog log, LogEvent event, const HybridSigningKey& by = aik()) {
  append_log_entry(log, by, std::move(event), 1).value();
  return log;
}

// The check of `log` as the server sends it, from the state verified with the pin.
ContactLogCheck check_from(const IdentityLog& log, const std::optional<Pin>& pin,
                           const std::shared_ptr<const AccountState>& verified_at_pin) {
  return check_contact_entries(*encode_log_entries(log), pin, "acct", verified_at_pin).value();
}

// A log of genesis and device A, the pin of it, and continuations of that log.
struct PinFixture {
  IdentityLog base = extend(*new_identity_log(aik(), "acct", 1), {LogEvent::DeviceAdded{cert("A")}});
  Pin pin(bool verified) const { return pin_for(*verify_identity_log(base), verified); }
  IdentityLog grown() const {
    DeviceCert b = cert("B");
    IdentityLog log = extend(base, {LogEvent::DeviceAdded{b}});
    return extend(std::move(log), {LogEvent::DeviceRevoked{*issue_revocation(aik(), b, 0, 1)}});
  }
  IdentityLog rotated() const {
    return extend(base, *make_aik_rotation(signing_key(1, 5), aik().verifying_key()));
  }
  // The same account history signed from the start by another identity key.
  IdentityLog other_identity() const { return *new_identity_log(signing_key(1, 6), "acct", 1); }
};

TEST(PinCheck, DecisionTable) {
  const PinFixture f;
  const std::vector<TrustEvent> grown_events = {{TrustEvent::DeviceAdded{"B", "laptop"}},
                                                {TrustEvent::DeviceRevoked{"B"}}};
  Pin upper = f.pin(true);
  for (char& c : upper.head) c = static_cast<char>(std::toupper(c));
  Pin short_head = f.pin(true);
  short_head.head.resize(94);
  Pin too_long = f.pin(false);
  too_long.log_len = 5;
  Pin broken_history = f.pin(false);
  broken_history.head = lower_hex(Digest48{1});

  const struct {
    const char* name;
    IdentityLog log;
    std::optional<Pin> pin;
    TrustState state;
    std::optional<bool> new_pin_verified;  // none: no account and no pin
    std::vector<TrustEvent> events;
  } cases[] = {
      {"1 no pin, sound log", f.base, std::nullopt, TrustState::kUnverified, false, {}},
      {"2 no pin, empty log", {}, std::nullopt, TrustState::kWarning, std::nullopt, {}},
      {"3 head of 94 digits", f.base, short_head, TrustState::kWarning, std::nullopt, {}},
      {"4 verified pin, grown log", f.grown(), f.pin(true), TrustState::kVerified, true, grown_events},
      {"4 upper-case head", f.base, upper, TrustState::kVerified, true, {}},
      {"5 verified pin, rotation", f.rotated(), f.pin(true), TrustState::kUnverified, false,
       {{TrustEvent::IdentityRotated{}}}},
      {"5 unverified pin, same log", f.base, f.pin(false), TrustState::kUnverified, false, {}},
      {"6 pin longer than the log, same key", f.base, too_long, TrustState::kWarning, std::nullopt, {}},
      {"6 other head, same key", f.grown(), broken_history, TrustState::kWarning, std::nullopt, {}},
      {"7 pin longer than the log, other key", f.other_identity(), too_long,
       TrustState::kCredentialChanged, std::nullopt, {}},
      {"8 log that does not verify", {f.base[1]}, f.pin(true), TrustState::kWarning, std::nullopt, {}},
  };
  // Starting from the state verified with the pin gives every answer that replaying the
  // whole log gives.
  const auto verified_at_pin = std::make_shared<const AccountState>(*verify_identity_log(f.base));
  for (const bool from_pin : {false, true}) {
    SCOPED_TRACE(from_pin ? "from the pinned state" : "whole log");
    for (const auto& c : cases) {
      const ContactLogCheck check = from_pin ? check_from(c.log, c.pin, verified_at_pin)
                                             : shared_contact_check(check_pin(c.log, c.pin));
      EXPECT_EQ(check.state, c.state) << c.name;
      EXPECT_EQ(check.account != nullptr, c.new_pin_verified.has_value()) << c.name;
      ASSERT_EQ(check.pin.has_value(), c.new_pin_verified.has_value()) << c.name;
      EXPECT_EQ(check.events, c.events) << c.name;
      if (!check.pin) continue;
      EXPECT_EQ(check.pin->verified, *c.new_pin_verified) << c.name;
      EXPECT_EQ(check.pin->log_len, c.log.size()) << c.name;
      EXPECT_EQ(check.pin->head, lower_hex(*c.log.back().hash())) << c.name;
      EXPECT_EQ(check.pin->aik_fp, lower_hex(check.account->aik.fingerprint())) << c.name;
    }
  }
  // An unchanged log keeps the pin as it was.
  EXPECT_EQ(check_pin(f.base, f.pin(false)).pin, f.pin(false));
}

// What the pin covers is not checked again: a log whose entries before the pinned one were
// altered still extends the pin (their state is the one verified before), while a state
// that does not match the pin is not used at all.
TEST(PinCheck, OnlyEntriesBeyondThePinnedStateAreChecked) {
  const PinFixture f;
  const auto verified_at_pin = std::make_shared<const AccountState>(*verify_identity_log(f.base));
  IdentityLog altered = f.grown();
  altered[0].signature = altered[1].signature;  // the genesis no longer verifies
  EXPECT_EQ(check_pin(altered, f.pin(true)).state, TrustState::kWarning);
  const ContactLogCheck from_pin = check_from(altered, f.pin(true), verified_at_pin);
  EXPECT_EQ(from_pin.state, TrustState::kVerified);
  ASSERT_TRUE(from_pin.account);
  EXPECT_EQ(from_pin.account->length, altered.size());
  EXPECT_TRUE(from_pin.account->revoked.contains("B"));

  const auto grown_state = std::make_shared<const AccountState>(*verify_identity_log(f.grown()));
  EXPECT_EQ(check_from(altered, f.pin(true), grown_state).state, TrustState::kWarning);
  IdentityLog bad_new_entry = f.grown();
  bad_new_entry.back().signature = bad_new_entry[1].signature;
  EXPECT_EQ(check_from(bad_new_entry, f.pin(true), verified_at_pin).state, TrustState::kWarning);
}

// The server swaps the history after the pin was stored from it: every log that no longer
// holds the pinned entry is judged as a whole, whatever follows it, so the state kept from
// the pin never stands for another history. An unchanged log hands the kept state back.
TEST(PinCheck, SwappedHistoryIsNeverReadFromThePinnedState) {
  const PinFixture f;
  const auto verified_at_pin = std::make_shared<const AccountState>(*verify_identity_log(f.base));
  // The same length under the same key, device X in place of A, and a device after it.
  const IdentityLog swapped =
      extend(*new_identity_log(aik(), "acct", 1), {LogEvent::DeviceAdded{cert("X")}});
  const IdentityLog swapped_and_grown =
      extend(swapped, {LogEvent::DeviceAdded{*DeviceCert::issue(aik(), draft_cert("acct", "C", 1, key_set(1)))}});
  // The pinned entry kept, and a new entry chained to the swapped history's second entry.
  IdentityLog grafted = f.base;
  grafted.push_back(swapped_and_grown.back());
  const struct {
    const char* name;
    IdentityLog log;
    TrustState state;
  } cases[] = {
      {"swapped, same length", swapped, TrustState::kWarning},
      {"swapped, then grown", swapped_and_grown, TrustState::kWarning},
      {"swapped under another key", f.other_identity(), TrustState::kCredentialChanged},
      {"truncated", {f.base[0]}, TrustState::kWarning},
      {"new entry chained to another history", grafted, TrustState::kWarning},
  };
  for (const auto& c : cases) {
    const ContactLogCheck check = check_from(c.log, f.pin(true), verified_at_pin);
    EXPECT_EQ(check.state, c.state) << c.name;
    EXPECT_FALSE(check.account) << c.name;
    EXPECT_EQ(check.state, check_pin(c.log, f.pin(true)).state) << c.name;
  }
  const ContactLogCheck unchanged = check_from(f.base, f.pin(true), verified_at_pin);
  EXPECT_EQ(unchanged.state, TrustState::kVerified);
  EXPECT_EQ(unchanged.account, verified_at_pin);
  EXPECT_EQ(unchanged.pin, f.pin(true));
}

// Entries beyond the pin are decoded as the fetch would decode them; those it stands for
// are not read.
TEST(PinCheck, EntryBeyondThePinThatDoesNotDecodeFails) {
  const PinFixture f;
  const auto verified_at_pin = std::make_shared<const AccountState>(*verify_identity_log(f.base));
  std::vector<Bytes> entries = *encode_log_entries(f.grown());
  entries.back().push_back(0);
  auto check = check_contact_entries(entries, f.pin(true), "acct", verified_at_pin);
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().kind(), decode_log_entries(entries).error().kind());
  entries = *encode_log_entries(f.base);
  entries.front().push_back(0);
  EXPECT_TRUE(check_contact_entries(entries, f.pin(true), "acct", verified_at_pin));
  EXPECT_FALSE(check_contact_entries(entries, f.pin(true), "acct", nullptr));
}

TEST(PinCheck, ContactLogOfAnotherAccountIsAWarning) {
  const PinFixture f;
  EXPECT_EQ(check_contact_log(f.base, std::nullopt, "acct").state, TrustState::kUnverified);
  const PinCheck other = check_contact_log(f.grown(), f.pin(true), "someone-else");
  EXPECT_EQ(other.state, TrustState::kWarning);
  EXPECT_FALSE(other.account);
  EXPECT_FALSE(other.pin);
  EXPECT_TRUE(other.events.empty());
}

AccountState state_of(const IdentityLog& log) { return *verify_identity_log(log); }

TEST(SignerDirectory, RevokedAndAllDevices) {
  DeviceCert draft = draft_cert("acct", "A");
  draft.extra_keys = {key_set(2), key_set(3)};
  DeviceCert a = *DeviceCert::issue(aik(), draft);
  DeviceCert b = cert("B", key_set(1, 2));
  IdentityLog log = *new_identity_log(aik(), "acct", 1);
  log = extend(log, {LogEvent::DeviceAdded{a}});
  log = extend(log, {LogEvent::DeviceAdded{b}});
  log = extend(log, {LogEvent::DeviceRevoked{*issue_revocation(aik(), b, 0, 1)}});
  const std::vector<AccountState> states = {state_of(log)};

  const SignerDirectory active = trusted_signers(states, false, 10);
  EXPECT_EQ(active.size(), 3u);  // A's three key sets, nothing of revoked B
  const Digest48 b_fp = b.primary.verifying_key.fingerprint();
  EXPECT_FALSE(active.contains(b_fp));
  const SignerDirectory all = trusted_signers(states, true, 10);
  EXPECT_EQ(all.size(), 4u);
  EXPECT_EQ(all.at(b_fp).device_id, "B");
  EXPECT_EQ(all.at(b_fp).account_id, "acct");

  const SignerLookup lookup = directory_lookup(all);
  EXPECT_EQ(lookup(b_fp), b.primary.verifying_key);
  EXPECT_EQ(lookup(Digest48{}), std::nullopt);
}

TEST(SignerDirectory, WindowBoundaries) {
  IdentityLog log = *new_identity_log(aik(), "acct", 1);
  log = extend(log, {LogEvent::DeviceAdded{cert("A", key_set(1), 1000, 2000)}});
  const std::vector<AccountState> states = {state_of(log)};
  const struct {
    int64_t now;
    size_t size;
  } cases[] = {{999, 0}, {1000, 1}, {2000, 1}, {2001, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(trusted_signers(states, false, c.now).size(), c.size) << c.now;
    EXPECT_EQ(trusted_signers(states, true, c.now).size(), 1u) << c.now;
  }
}

// Two accounts whose devices present one key: neither may be named as its signer, however
// the states are ordered. One device presenting its key in two states is no clash.
TEST(SignerDirectory, SharedKeyOfTwoDevicesIsLeftOut) {
  const SuiteKeySet& shared = key_set(1, 3);
  const HybridSigningKey& aik2 = signing_key(1, 7);
  IdentityLog first = extend(*new_identity_log(aik(), "acct", 1), {LogEvent::DeviceAdded{cert("A", shared)}});
  DeviceCert draft = draft_cert("other", "X", 1, shared);
  IdentityLog second = extend(*new_identity_log(aik2, "other", 1),
                              {LogEvent::DeviceAdded{*DeviceCert::issue(aik2, draft)}}, aik2);
  IdentityLog third = extend(second, {LogEvent::DeviceAdded{*DeviceCert::issue(aik2, draft_cert("other", "Y", 1, key_set(1, 4)))}}, aik2);
  const Digest48 fp = shared.verifying_key.fingerprint();

  for (const auto& states : {std::vector{state_of(first), state_of(third)},
                             std::vector{state_of(third), state_of(first)},
                             std::vector{state_of(first), state_of(third), state_of(first)}}) {
    const SignerDirectory directory = trusted_signers(states, true, 10);
    EXPECT_FALSE(directory.contains(fp));
    EXPECT_TRUE(directory.contains(key_set(1, 4).verifying_key.fingerprint()));
  }
  const SignerDirectory same_twice = trusted_signers(std::vector{state_of(first), state_of(first)}, true, 10);
  EXPECT_EQ(same_twice.at(fp).device_id, "A");
}

TEST(SignerDirectory, SingleKeyResolver) {
  const HybridVerifyingKey key = signing_key(1).verifying_key();
  const SignerLookup lookup = resolve_single_signer(key);
  EXPECT_EQ(lookup(key.fingerprint()), key);
  EXPECT_EQ(lookup(signing_key(1, 1).verifying_key().fingerprint()), std::nullopt);
}

}  // namespace
}  // namespace vova::client::pin_check_test
