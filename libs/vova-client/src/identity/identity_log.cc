/*
 * Verifies a signed, hash-chained identity log and builds the account state from it.
 * verify_identity_log seeds the state from the genesis entry, and replay_entries then checks each
 * entry's sequence number, previous hash and signature under the current account key before the
 * Replay visitor applies the event. A key rotation replaces the key in the state, so every later
 * entry is checked under the new key. verify_log_extends also requires the log to contain a pinned
 * earlier head, and extend_verified_state continues from a state that has already been verified.
 */
#include "vova/client/identity/account_state.h"

#include <optional>

#include "vova/crypto/secure.h"

namespace vova::client {
namespace {

// Checks `signature` over the re-encoded body of a record under the current key.
template <typename Record>
IdentityResult<void> verify_record(const HybridVerifyingKey& key, std::string_view context,
                                   const Record& record, const HybridSignature& signature,
                                   const char* what) {
  // A body that fails to encode is reported the same way as a bad signature.
  auto body = record.encode_body();
  if (!body || !hybrid_verify(key, as_bytes(context), *body, signature)) {
    return std::unexpected(IdentityError::invalid_signature(what));
  }
  return {};
}

// Applies one entry's event to the state being built; `index` is the entry's position.
class Replay {
 public:
  Replay(AccountState& state, size_t index) : state_(state), index_(index) {}

  IdentityResult<void> operator()(const LogEvent::Genesis&) {
    // Genesis is valid only at log position 0; a later genesis fails the whole log.
    if (index_ != 0) return std::unexpected(IdentityError::log_invalid("duplicate genesis"));
    return {};
  }

  IdentityResult<void> operator()(const LogEvent::DeviceAdded& event) {
    const DeviceCert& cert = event.cert;
    // A certificate must be signed by the account key that is current at this point in the log.
    if (auto ok = verify_record(state_.aik, kDeviceCertContext, cert, cert.signature,
                                "device certificate");
        !ok) {
      return ok;
    }
    if (cert.account_id != state_.account_id) {
      return std::unexpected(IdentityError::log_invalid("cert for another account"));
    }
    // A revoked device cannot return, even with a higher serial.
    if (state_.revoked.contains(cert.device_id)) {
      return std::unexpected(IdentityError::log_invalid("revoked device re-added"));
    }
    auto held = state_.devices.find(cert.device_id);
    if (held != state_.devices.end()) {
      // A re-added device must carry a strictly higher serial, and its certificate then replaces
      // the held one.
      if (held->second.serial >= cert.serial) {
        return std::unexpected(IdentityError::log_invalid("serial not increasing"));
      }
      held->second = cert;
    } else {
      state_.devices.emplace(cert.device_id, cert);
    }
    return {};
  }

  IdentityResult<void> operator()(const LogEvent::DeviceRevoked& event) {
    const Revocation& revocation = event.revocation;
    if (auto ok = verify_record(state_.aik, kRevocationContext, revocation, revocation.signature,
                                "revocation");
        !ok) {
      return ok;
    }
    // The device must have been added earlier in the log, so a revocation cannot come before its
    // certificate.
    if (revocation.account_id != state_.account_id ||
        !state_.devices.contains(revocation.device_id)) {
      return std::unexpected(IdentityError::log_invalid("revocation of unknown device"));
    }
    // A second revocation for the same device replaces the first.
    state_.revoked.insert_or_assign(revocation.device_id, revocation);
    return {};
  }

  IdentityResult<void> operator()(const LogEvent::AikRotation& event) {
    const Digest48 current_fp = state_.aik.fingerprint();
    // The rotation is signed by the new key over the fingerprint of the old key. The entry itself
    // was already checked under the old key by the caller.
    if (!hybrid_verify(event.new_aik, as_bytes(kAikRotationContext), current_fp,
                       event.rotation_signature)) {
      return std::unexpected(IdentityError::invalid_signature("aik rotation"));
    }
    state_.aik = event.new_aik;
    return {};
  }

 private:
  AccountState& state_;
  size_t index_;
};

// Replays `entries`, which stand at positions `state.length` on, onto `state`.
IdentityResult<void> replay_entries(AccountState& state, std::span<const LogEntry> entries) {
  // The state's length and head change only after every entry passes, but device, revocation and
  // key changes are applied as each entry is replayed.
  Digest48 head = state.head;
  for (size_t k = 0; k < entries.size(); ++k) {
    // The absolute log position is used both for the sequence check and for the genesis rule.
    const size_t i = state.length + k;
    const LogEntry& entry = entries[k];
    if (entry.seq != i) return std::unexpected(IdentityError::log_invalid("sequence gap"));
    // Each entry must name the hash of the entry before it, starting from the state's head.
    if (entry.prev != head) return std::unexpected(IdentityError::log_invalid("hash chain broken"));
    if (auto ok = verify_record(state.aik, kLogEntryContext, entry, entry.signature,
                                "identity log entry");
        !ok) {
      return std::unexpected(ok.error());
    }
    if (auto ok = std::visit(Replay(state, i), entry.event.value); !ok) {
      return std::unexpected(ok.error());
    }
    auto hash = entry.hash();
    if (!hash) return std::unexpected(hash.error());
    // The hash of this entry becomes what the next entry must name.
    head = *hash;
  }
  state.length += entries.size();
  state.head = head;
  return {};
}

}  // namespace

IdentityResult<AccountState> verify_identity_log(std::span<const LogEntry> log) {
  if (log.empty()) return std::unexpected(IdentityError::log_invalid("empty"));
  const auto* genesis = std::get_if<LogEvent::Genesis>(&log.front().event.value);
  if (genesis == nullptr) {
    return std::unexpected(IdentityError::log_invalid("first entry must be genesis"));
  }
  // The whole log, including the genesis entry, is replayed, so genesis is itself checked for
  // sequence, chain and signature.
  AccountState state{.account_id = genesis->account_id, .aik = genesis->aik};
  if (auto replayed = replay_entries(state, log); !replayed) return std::unexpected(replayed.error());
  return state;
}

IdentityResult<AccountState> verify_log_extends(std::span<const LogEntry> log,
                                                uint64_t pinned_length,
                                                std::span<const uint8_t, 48> pinned_head) {
  auto state = verify_identity_log(log);
  // A failed log, or no pin (length 0), returns the result unchanged.
  if (!state || pinned_length == 0) return state;
  // A log shorter than the pin is a rollback. With a pinned length of 3, the hash of log[2] must
  // equal the pinned head.
  if (pinned_length <= log.size()) {
    auto hash = log[pinned_length - 1].hash();
    if (hash && ct_equal(*hash, pinned_head)) return state;
  }
  return std::unexpected(IdentityError::fork_or_rollback());
}

IdentityResult<AccountState> extend_verified_state(const AccountState& verified,
                                                   std::span<const LogEntry> appended) {
  // A state with nothing verified yet falls back to verifying the appended entries as a whole log.
  if (verified.length == 0) return verify_identity_log(appended);
  // Replay works on a copy, so a failure leaves the caller's verified state untouched.
  AccountState state = verified;
  if (auto replayed = replay_entries(state, appended); !replayed) {
    return std::unexpected(replayed.error());
  }
  return state;
}

std::vector<const DeviceCert*> AccountState::active_devices(int64_t now) const {
  std::vector<const DeviceCert*> active;
  for (const auto& [device_id, cert] : devices) {
    // A device is active only when it is not revoked and its certificate is valid at `now`.
    if (!revoked.contains(device_id) && cert.valid_at(now)) active.push_back(&cert);
  }
  return active;
}

}  // namespace vova::client
