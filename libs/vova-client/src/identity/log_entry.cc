/*
 * Encodes, decodes, signs and hashes identity-log entries. A body is a version byte, seq, the
 * previous entry's hash, time, and the event as a length-prefixed byte string. An event starts
 * with a type byte, and certificates and revocations are nested inside it as their own encoded
 * records. sign_log_entry takes seq and prev from the current tail of the log, so entries must be
 * appended in order for the chain to hold. Decoding checks structure only, not signatures or chain
 * links.
 */
#include "vova/client/identity/log_entry.h"

#include "identity/key_set_codec.h"
#include "identity/signed_record.h"

namespace vova::client {
namespace {

// These are wire values, so changing one changes how stored entries decode. decode refuses any
// other byte.
enum EventType : uint8_t { kGenesis = 0, kDeviceAdded = 1, kDeviceRevoked = 2, kAikRotation = 3 };

// The u16 suite is read and checked first, because from_bytes parses the key bytes according to
// that suite.
IdentityResult<HybridVerifyingKey> read_verifying_key(CanonReader& reader) {
  auto suite = read_known_suite(reader);
  if (!suite) return std::unexpected(suite.error());
  auto bytes = reader.read_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  auto key = HybridVerifyingKey::from_bytes(*suite, *bytes);
  if (!key) return std::unexpected(key.error());
  return std::move(*key);
}

// A record nested as one byte string: its decoder sees exactly those bytes.
template <typename Record>
IdentityResult<Record> read_nested(CanonReader& reader) {
  auto bytes = reader.read_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  return Record::decode(*bytes);
}

}  // namespace

// Fields are read in the order encode writes them. Trailing bytes are left for the caller to
// reject, as LogEntry::decode does with expect_end.
IdentityResult<LogEvent> LogEvent::decode(CanonReader& reader) {
  auto type = reader.read_u8();
  if (!type) return std::unexpected(type.error());
  switch (*type) {
    case kGenesis: {
      auto account_id = reader.read_string();
      if (!account_id) return std::unexpected(account_id.error());
      auto aik = read_verifying_key(reader);
      if (!aik) return std::unexpected(aik.error());
      return LogEvent{Genesis{std::string(*account_id), std::move(*aik)}};
    }
    case kDeviceAdded: {
      auto cert = read_nested<DeviceCert>(reader);
      if (!cert) return std::unexpected(cert.error());
      return LogEvent{DeviceAdded{std::move(*cert)}};
    }
    case kDeviceRevoked: {
      auto revocation = read_nested<Revocation>(reader);
      if (!revocation) return std::unexpected(revocation.error());
      return LogEvent{DeviceRevoked{std::move(*revocation)}};
    }
    case kAikRotation: {
      auto aik = read_verifying_key(reader);
      if (!aik) return std::unexpected(aik.error());
      // Its length is judged when it is verified.
      auto signature = reader.read_bytes();
      if (!signature) return std::unexpected(signature.error());
      // The signature is copied out of the reader's view into owned bytes, so the event does not
      // point into the input buffer.
      return LogEvent{AikRotation{std::move(*aik), Bytes(signature->begin(), signature->end())}};
    }
    default:
      return std::unexpected(IdentityError::malformed("log event type"));
  }
}

CryptoResult<Bytes> LogEvent::encode() const {
  CanonWriter writer;
  struct Visitor {
    CanonWriter& w;
    CryptoResult<void> operator()(const Genesis& e) {
      // The key is written as a u16 suite followed by the key bytes, which is the order
      // read_verifying_key expects.
      w.put_u8(kGenesis).put_string(e.account_id).put_u16(e.aik.suite()).put_bytes(e.aik.to_bytes());
      return {};
    }
    CryptoResult<void> operator()(const DeviceAdded& e) { return nested(kDeviceAdded, e.cert.encode()); }
    CryptoResult<void> operator()(const DeviceRevoked& e) {
      return nested(kDeviceRevoked, e.revocation.encode());
    }
    CryptoResult<void> operator()(const AikRotation& e) {
      w.put_u8(kAikRotation)
          .put_u16(e.new_aik.suite())
          .put_bytes(e.new_aik.to_bytes())
          .put_bytes(e.rotation_signature);
      return {};
    }
    // A failed inner encode is passed up. Otherwise the record goes out length-prefixed, so
    // read_nested can hand its decoder exactly those bytes.
    CryptoResult<void> nested(uint8_t type, const CryptoResult<Bytes>& bytes) {
      if (!bytes) return std::unexpected(bytes.error());
      w.put_u8(type).put_bytes(*bytes);
      return {};
    }
  };
  if (auto r = std::visit(Visitor{writer}, value); !r) return std::unexpected(r.error());
  return writer.into_bytes();
}

IdentityResult<LogEvent> make_aik_rotation(const HybridSigningKey& new_aik,
                                           const HybridVerifyingKey& current_aik) {
  const Digest48 current_fp = current_aik.fingerprint();
  // The new key signs the current key's fingerprint under the rotation context. The entry holding
  // this event is signed separately, by whichever key signs entries.
  auto signature = hybrid_sign(new_aik, as_bytes(kAikRotationContext), current_fp);
  if (!signature) return std::unexpected(signature.error());
  return LogEvent{LogEvent::AikRotation{new_aik.verifying_key(), std::move(*signature)}};
}

CryptoResult<Bytes> LogEntry::encode_body() const {
  auto event_bytes = event.encode();
  if (!event_bytes) return event_bytes;
  // The version is always 1, which decode insists on. prev is written raw at 48 bytes with no
  // length prefix, unlike the event.
  return CanonWriter().put_u8(1).put_u64(seq).put_raw(prev).put_u64(time).put_bytes(*event_bytes).into_bytes();
}

CryptoResult<Bytes> LogEntry::encode() const {
  auto body = encode_body();
  if (!body) return body;
  // The signature covers only the body, and the joined record is the stored and hashed form of the
  // entry.
  return join_signed_record(*body, signature);
}

CryptoResult<Digest48> LogEntry::hash() const {
  auto bytes = encode();
  if (!bytes) return std::unexpected(bytes.error());
  // The hash covers the signature too, so re-signing an entry changes the prev that every later
  // entry must carry.
  return signed_entry_hash(*bytes);
}

Digest48 signed_entry_hash(ByteView signed_entry) {
  return labelled_hash("vova/v1/idlog/entry", {signed_entry});
}

IdentityResult<LogEntry> LogEntry::decode(ByteView bytes) {
  auto parts = split_signed_record(bytes);
  if (!parts) return std::unexpected(parts.error());
  CanonReader reader(parts->body);
  auto version = reader.read_u8();
  if (!version) return std::unexpected(version.error());
  if (*version != 1) return std::unexpected(IdentityError::malformed("log entry version"));
  auto seq = reader.read_u64();
  if (!seq) return std::unexpected(seq.error());
  auto prev = reader.read_array48();
  if (!prev) return std::unexpected(prev.error());
  auto time = reader.read_u64();
  if (!time) return std::unexpected(time.error());
  auto event_bytes = reader.read_bytes();
  if (!event_bytes) return std::unexpected(event_bytes.error());
  // The body must end right after the event bytes; any extra byte fails here.
  if (auto end = expect_end(reader); !end) return std::unexpected(end.error());

  CanonReader event_reader(*event_bytes);
  auto event = LogEvent::decode(event_reader);
  if (!event) return std::unexpected(event.error());
  // The event must use up its whole byte string; a shorter event with padding after it is refused.
  if (auto end = expect_end(event_reader); !end) return std::unexpected(end.error());
  return LogEntry{.seq = *seq,
                  .prev = *prev,
                  .time = *time,
                  .event = std::move(*event),
                  .signature = Bytes(parts->signature.begin(), parts->signature.end())};
}

IdentityResult<LogEntry> sign_log_entry(std::span<const LogEntry> log, const HybridSigningKey& aik,
                                        LogEvent event, uint64_t time) {
  // seq equals the log length, so the first entry gets 0 and keeps the default prev. For example,
  // with 4 entries the new one gets seq 4, and prev is the hash of entry 3.
  LogEntry entry{.seq = log.size(), .time = time, .event = std::move(event)};
  if (!log.empty()) {
    auto prev = log.back().hash();
    if (!prev) return std::unexpected(prev.error());
    entry.prev = *prev;
  }
  auto body = entry.encode_body();
  if (!body) return std::unexpected(body.error());
  // The signature covers the encoded body, not the joined record.
  auto signature = hybrid_sign(aik, as_bytes(kLogEntryContext), *body);
  if (!signature) return std::unexpected(signature.error());
  entry.signature = std::move(*signature);
  return entry;
}

IdentityResult<LogEntry> append_log_entry(IdentityLog& log, const HybridSigningKey& aik,
                                          LogEvent event, uint64_t time) {
  auto entry = sign_log_entry(log, aik, std::move(event), time);
  // The log changes only on success; after a failure it is left as it was.
  if (entry) log.push_back(*entry);
  return entry;
}

IdentityResult<IdentityLog> new_identity_log(const HybridSigningKey& aik,
                                             std::string_view account_id, uint64_t time) {
  IdentityLog log;
  LogEvent genesis{LogEvent::Genesis{std::string(account_id), aik.verifying_key()}};
  if (auto entry = append_log_entry(log, aik, std::move(genesis), time); !entry) {
    return std::unexpected(entry.error());
  }
  return log;
}

// Stops at the first entry that fails to encode, with no partial list returned.
IdentityResult<std::vector<Bytes>> encode_log_entries(std::span<const LogEntry> log) {
  std::vector<Bytes> out;
  out.reserve(log.size());
  for (const LogEntry& entry : log) {
    auto bytes = entry.encode();
    if (!bytes) return std::unexpected(bytes.error());
    out.push_back(std::move(*bytes));
  }
  return out;
}

// Entries keep their order, and the first bad one fails the whole list. Sequence, chain and
// signatures are not checked here.
IdentityResult<IdentityLog> decode_log_entries(std::span<const Bytes> entries) {
  IdentityLog log;
  log.reserve(entries.size());
  for (const Bytes& bytes : entries) {
    auto entry = LogEntry::decode(bytes);
    if (!entry) return std::unexpected(entry.error());
    log.push_back(std::move(*entry));
  }
  return log;
}

}  // namespace vova::client
