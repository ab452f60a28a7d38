// LogEntry: one signed, hash-chained entry of an account's identity log.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vova/client/identity/device_cert.h"
#include "vova/client/identity/identity_error.h"
#include "vova/client/identity/revocation.h"
#include "vova/crypto/canon.h"
#include "vova/crypto/hash.h"
#include "vova/crypto/sig.h"

namespace vova::client {

inline constexpr std::string_view kLogEntryContext = "vova-idlog-v1";
inline constexpr std::string_view kAikRotationContext = "vova-aik-rotate-v1";

struct LogEvent {
  struct Genesis {
    std::string account_id;
    HybridVerifyingKey aik;
    friend bool operator==(const Genesis&, const Genesis&) = default;
  };
  struct DeviceAdded {
    DeviceCert cert;
    friend bool operator==(const DeviceAdded&, const DeviceAdded&) = default;
  };
  struct DeviceRevoked {
    Revocation revocation;
    friend bool operator==(const DeviceRevoked&, const DeviceRevoked&) = default;
  };
  // The new key signs the fingerprint of the key it replaces; the entry itself is signed
  // by the replaced key.
  struct AikRotation {
    HybridVerifyingKey new_aik;
    HybridSignature rotation_signature;
    friend bool operator==(const AikRotation&, const AikRotation&) = default;
  };

  std::variant<Genesis, DeviceAdded, DeviceRevoked, AikRotation> value;

  // Reads the type byte and the event; the reader stops after the event.
  static IdentityResult<LogEvent> decode(CanonReader& reader);
  CryptoResult<Bytes> encode() const;

  friend bool operator==(const LogEvent&, const LogEvent&) = default;
};

// The rotation payload: the new key's signature over the fingerprint of the current key.
IdentityResult<LogEvent> make_aik_rotation(const HybridSigningKey& new_aik,
                                           const HybridVerifyingKey& current_aik);

struct LogEntry {
  uint64_t seq = 0;
  Digest48 prev{};
  uint64_t time = 0;  // signed and carried, never compared
  LogEvent event;
  HybridSignature signature{};

  static IdentityResult<LogEntry> decode(ByteView bytes);
  CryptoResult<Bytes> encode_body() const;
  CryptoResult<Bytes> encode() const;
  // labelled_hash "vova/v1/idlog/entry" over the signed bytes.
  CryptoResult<Digest48> hash() const;

  friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

using IdentityLog = std::vector<LogEntry>;

// The entry hash of a signed entry as received: encoding is strict, so for bytes that
// decode it equals LogEntry::hash of the decoded entry, without decoding them.
Digest48 signed_entry_hash(ByteView signed_entry);

// The entry that would follow `log`, signed by `aik`; the key is not compared with the log.
IdentityResult<LogEntry> sign_log_entry(std::span<const LogEntry> log, const HybridSigningKey& aik,
                                        LogEvent event, uint64_t time);
// sign_log_entry, and on success the entry is added to the log as well.
IdentityResult<LogEntry> append_log_entry(IdentityLog& log, const HybridSigningKey& aik,
                                          LogEvent event, uint64_t time);
// A log of one entry: the genesis naming the account and the key.
IdentityResult<IdentityLog> new_identity_log(const HybridSigningKey& aik,
                                             std::string_view account_id, uint64_t time);

IdentityResult<std::vector<Bytes>> encode_log_entries(std::span<const LogEntry> log);
// Stops at the first entry that does not decode.
IdentityResult<IdentityLog> decode_log_entries(std::span<const Bytes> entries);

}  // namespace vova::client
