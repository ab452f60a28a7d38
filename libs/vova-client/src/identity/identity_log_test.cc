/*
 * Tests building, verifying and coding identity logs. sound_log builds a four-entry log with the
 * signing helpers. Each bad case then changes one thing about it, so that verify_identity_log must
 * fail with one specific error. Further tests cover device serials, repeated revocations, key
 * rotation, checking a log against a pinned prefix, the inclusive validity window of active
 * devices, and the byte coding of entries. Keys come from test_keys by index, so each call gives
 * the same key.
 */
#include "vova/client/identity/account_state.h"

#include <gtest/gtest.h>

#include <functional>

#include "identity/test_keys.h"
#include "vova/client/identity/log_entry.h"

namespace vova::client::identity_log_test {
namespace {

using testing::draft_cert;
using testing::signing_key;

using testing::aik;
const HybridSigningKey& other_key() { return signing_key(1, 1); }

// Defaults give account "acct", serial 1 and a signature by the account key, so each argument
// overrides exactly the field a bad case needs to change.
DeviceCert cert(std::string device_id, uint64_t serial = 1, const HybridSigningKey& by = aik(),
                std::string account_id = "acct") {
  return *DeviceCert::issue(by, draft_cert(std::move(account_id), std::move(device_id), serial));
}

LogEvent added(DeviceCert c) { return {LogEvent::DeviceAdded{std::move(c)}}; }
// The revocation is signed by `by`. The last argument, 7, is the revocation time the state
// reports, as checked further down.
LogEvent revoked(const DeviceCert& c, const HybridSigningKey& by = aik()) {
  return {LogEvent::DeviceRevoked{*issue_revocation(by, c, 1, 7)}};
}

// Genesis, devices A and B added, B revoked.
IdentityLog sound_log() {
  // Times run 100 to 103. value() throws if signing fails, so a broken helper stops the test
  // instead of yielding a short log.
  IdentityLog log = *new_identity_log(aik(), "acct", 100);
  append_log_entry(log, aik(), added(cert("A")), 101).value();
  DeviceCert b = cert("B");
  append_log_entry(log, aik(), added(b), 102).value();
  append_log_entry(log, aik(), revoked(b), 103).value();
  return log;
}

// Takes the log by value so each case changes its own copy. The new entry is always stamped time
// 200 and signed by `by`.
IdentityLog with_entry(IdentityLog log, LogEvent event, const HybridSigningKey& by = aik()) {
  append_log_entry(log, by, std::move(event), 200).value();
  return log;
}

TEST(IdentityLog, SoundLogGivesItsState) {
  IdentityLog log = sound_log();
  // Sequence numbers start at zero, and the genesis entry's prev is the default-constructed
  // digest.
  EXPECT_EQ(log[0].seq, 0u);
  EXPECT_EQ(log[0].prev, Digest48{});
  EXPECT_EQ(log[2].seq, 2u);
  auto state = verify_identity_log(log);
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ(state->account_id, "acct");
  EXPECT_EQ(state->aik, aik().verifying_key());
  // length counts all four entries, and head is the hash of the last one, the value the next entry
  // would use as prev.
  EXPECT_EQ(state->length, 4u);
  EXPECT_EQ(state->head, *log.back().hash());
  // B stays in devices after its revocation; revocations are kept in their own map. At time 5
  // active_devices leaves only A.
  EXPECT_EQ(state->devices.size(), 2u);
  EXPECT_TRUE(state->revoked.contains("B"));
  ASSERT_EQ(state->active_devices(5).size(), 1u);
  EXPECT_EQ(state->active_devices(5)[0]->device_id, "A");
}

// One generated bad log per rule the verification enforces.
TEST(IdentityLog, BadLogs) {
  const DeviceCert b = cert("B");
  const struct {
    const char* name;
    std::function<IdentityLog()> make;
    IdentityError error;
  } cases[] = {
      {"empty", [] { return IdentityLog{}; }, IdentityError::log_invalid("empty")},
      {"device entry first",
       [] {
         IdentityLog log;
         append_log_entry(log, aik(), added(cert("A")), 1).value();
         return log;
       },
       IdentityError::log_invalid("first entry must be genesis")},
      {"genesis at seq 1",
       [] {
         IdentityLog log = sound_log();
         // seq is inside the signed body, so this also breaks the signature. The expected error is
         // the gap, which shows the sequence check runs before the signature check.
         log[0].seq = 1;
         return log;
       },
       IdentityError::log_invalid("sequence gap")},
      {"genesis with a prev",
       [] {
         IdentityLog log = sound_log();
         // Likewise a broken chain is reported ahead of the signature failure this change also
         // causes.
         log[0].prev[5] = 1;
         return log;
       },
       IdentityError::log_invalid("hash chain broken")},
      {"entry changed after signing",
       [] {
         IdentityLog log = sound_log();
         // Only the time changes, so sequence and chain still hold and the signature check is what
         // fails.
         log[1].time += 1;
         return log;
       },
       IdentityError::invalid_signature("identity log entry")},
      {"entry signed by another key",
       [] { return with_entry(sound_log(), added(cert("C")), other_key()); },
       IdentityError::invalid_signature("identity log entry")},
      {"second genesis",
       [] { return with_entry(sound_log(), {LogEvent::Genesis{"acct", aik().verifying_key()}}); },
       IdentityError::log_invalid("duplicate genesis")},
      {"certificate by another key", [] { return with_entry(sound_log(), added(cert("C", 1, other_key()))); },
       IdentityError::invalid_signature("device certificate")},
      {"certificate of another account",
       [] { return with_entry(sound_log(), added(cert("C", 1, aik(), "other"))); },
       IdentityError::log_invalid("cert for another account")},
      {"revoked device added again", [] { return with_entry(sound_log(), added(cert("B", 5))); },
       IdentityError::log_invalid("revoked device re-added")},
      {"same serial twice", [] { return with_entry(sound_log(), added(cert("A", 1))); },
       IdentityError::log_invalid("serial not increasing")},
      {"revocation by another key", [&] { return with_entry(sound_log(), revoked(cert("A"), other_key())); },
       IdentityError::invalid_signature("revocation")},
      {"revocation of a device never added", [] { return with_entry(sound_log(), revoked(cert("C"))); },
       IdentityError::log_invalid("revocation of unknown device")},
      {"revocation of another account's device",
       [] { return with_entry(sound_log(), revoked(cert("A", 1, aik(), "other"))); },
       IdentityError::log_invalid("revocation of unknown device")},
      {"rotation signed by a key other than the new one",
       [] {
         LogEvent rotation = *make_aik_rotation(other_key(), aik().verifying_key());
         // The signature was made by other_key, but new_aik is swapped for a third key afterwards.
         // The rotation therefore names a key that did not sign it.
         std::get<LogEvent::AikRotation>(rotation.value).new_aik = signing_key(1, 2).verifying_key();
         return with_entry(sound_log(), std::move(rotation));
       },
       IdentityError::invalid_signature("aik rotation")},
  };
  // make builds each log fresh, so no case sees another's changes.
  for (const auto& c : cases) {
    auto state = verify_identity_log(c.make());
    ASSERT_FALSE(state) << c.name;
    EXPECT_EQ(state.error(), c.error) << c.name << ": " << state.error().message();
  }
}

TEST(IdentityLog, SerialsAndRepeatedRevocations) {
  // Re-adding A with serial 2, above its earlier 1, is accepted, and the device's entry takes the
  // new serial.
  IdentityLog log = with_entry(sound_log(), added(cert("A", 2)));
  // A second revocation of B is accepted. Both revocations carry time 7, so the time check holds
  // whichever one the state keeps.
  log = with_entry(std::move(log), revoked(cert("B")));
  auto state = verify_identity_log(log);
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ(state->devices.at("A").serial, 2u);
  EXPECT_TRUE(state->devices.contains("B"));
  EXPECT_EQ(state->revoked.at("B").time, 7u);
}

TEST(IdentityLog, RotationMovesSigningToTheNewKey) {
  const HybridSigningKey& next = signing_key(2, 0);  // a rotation may change the suite
  // The rotation entry is still signed by the old key. The rotation signature inside it is made by
  // next over the old key's fingerprint.
  IdentityLog rotated = with_entry(sound_log(), *make_aik_rotation(next, aik().verifying_key()));

  // Once the rotation is in the log, an entry signed by the old key is refused.
  auto old_signed = verify_identity_log(with_entry(rotated, added(cert("C"))));
  EXPECT_EQ(old_signed.error(), IdentityError::invalid_signature("identity log entry"));

  // The entry is signed by next, but its certificate was issued by the old key, so the certificate
  // check fails instead.
  auto new_entry_old_cert = verify_identity_log(with_entry(rotated, added(cert("C")), next));
  EXPECT_EQ(new_entry_old_cert.error(), IdentityError::invalid_signature("device certificate"));

  // Both the entry and the certificate come from next, and the state's key becomes next.
  auto state = verify_identity_log(with_entry(rotated, added(cert("C", 1, next)), next));
  ASSERT_TRUE(state) << state.error().message();
  EXPECT_EQ(state->aik, next.verifying_key());
}

TEST(IdentityLog, PinnedPrefix) {
  const IdentityLog log = sound_log();
  // head2 is the hash of index 1, the head after two entries. verify_log_extends(log, n, head)
  // accepts when the first n entries end in head, and n = 0 pairs with the default digest.
  const Digest48 head2 = *log[1].hash();
  const Digest48 head4 = *log[3].hash();
  EXPECT_TRUE(verify_log_extends(log, 0, Digest48{}));
  EXPECT_TRUE(verify_log_extends(log, 2, head2));
  EXPECT_TRUE(verify_log_extends(log, 4, head4));
  // A pin of 5 entries is longer than the 4 in the log. A pin of 2 with the head of 4 does not
  // match. Both count as fork or rollback.
  EXPECT_EQ(verify_log_extends(log, 5, head4).error(), IdentityError::fork_or_rollback());
  EXPECT_EQ(verify_log_extends(log, 2, head4).error(), IdentityError::fork_or_rollback());
  IdentityLog broken = log;
  // Index 2 lies past the two pinned entries, yet its broken signature still fails: entries after
  // the prefix are verified too.
  broken[2].time += 1;
  EXPECT_EQ(verify_log_extends(broken, 2, head2).error(),
            IdentityError::invalid_signature("identity log entry"));
}

TEST(IdentityLog, ActiveDevicesWindowIsInclusive) {
  DeviceCert draft = draft_cert("acct", "A");
  draft.not_before = 1000;
  draft.not_after = 2000;
  IdentityLog log = with_entry(*new_identity_log(aik(), "acct", 1),
                               added(*DeviceCert::issue(aik(), draft)));
  AccountState state = *verify_identity_log(log);
  // Both ends are inclusive: 999 is before not_before, 1000 and 2000 are in, and 2001 is past
  // not_after.
  EXPECT_EQ(state.active_devices(999).size(), 0u);
  EXPECT_EQ(state.active_devices(1000).size(), 1u);
  EXPECT_EQ(state.active_devices(2000).size(), 1u);
  EXPECT_EQ(state.active_devices(2001).size(), 0u);
}

TEST(LogEntry, Coding) {
  // sound_log has genesis, an addition and a revocation, and the rotation adds the fourth event
  // type. The round trip therefore covers every type, and re-encoding must give identical bytes.
  IdentityLog log = with_entry(sound_log(), *make_aik_rotation(signing_key(1, 3), aik().verifying_key()));
  auto encoded = encode_log_entries(log);
  ASSERT_TRUE(encoded);
  auto decoded = decode_log_entries(*encoded);
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(*decoded, log);
  EXPECT_EQ(*encode_log_entries(*decoded), *encoded);

  Bytes trailing = (*encoded)[1];
  trailing.push_back(0);
  // A byte after the signed record is rejected by the record split, so the error comes from the
  // crypto layer.
  EXPECT_EQ(LogEntry::decode(trailing).error(), IdentityError(CryptoError::malformed("trailing bytes")));

  // The body starts after the 4-byte length: version, seq (8), prev (48), time (8), then
  // the event's length (4) and its type byte.
  Bytes type4 = (*encoded)[1];
  // The offset is 4 + 1 + 8 + 48 + 8 + 4 = 73. Value 4 is one past the last type, 3. Decoding does
  // not check signatures, so the structural error is what is reported.
  type4[4 + 1 + 8 + 48 + 8 + 4] = 4;
  EXPECT_EQ(LogEntry::decode(type4).error(), IdentityError::malformed("log event type"));
  Bytes version2 = (*encoded)[1];
  // Index 4 is the first body byte, the version, and only 1 is accepted.
  version2[4] = 2;
  EXPECT_EQ(LogEntry::decode(version2).error(), IdentityError::malformed("log entry version"));

  std::vector<Bytes> with_bad = *encoded;
  with_bad[2] = type4;
  // decode_log_entries stops at the first entry that fails, here index 2, and returns its error
  // rather than a partial log.
  EXPECT_EQ(decode_log_entries(with_bad).error(), IdentityError::malformed("log event type"));
}

}  // namespace
}  // namespace vova::client::identity_log_test
