/*
 * Builds, signs, encodes and decodes device certificates, which bind a device's fields and one or
 * more per-suite key sets to an account under the account's identity key. issue checks a draft and
 * signs encode_body, encode appends the signature, and fingerprint hashes that whole encoding.
 * decode reads the same field order back and accepts only the version that needs_version_2
 * demands, so each certificate has one encoding and therefore one fingerprint. check_cert_key_sets
 * applies the key-set rules at both issue and decode.
 */
#include "vova/client/identity/device_cert.h"

#include <algorithm>
#include <array>

#include "identity/key_set_codec.h"
#include "identity/signed_record.h"
#include "vova/crypto/canon.h"

namespace vova::client {
namespace {

// Kind numbers are the index plus one, so "desktop" is 1 and "cli" is 5; 0 and anything above 5
// have no name.
constexpr std::array<std::string_view, 5> kKindNames = {"desktop", "mobile", "tablet", "web",
                                                        "cli"};

// Version 1 writes neither a primary suite nor a set count, so it cannot express extra key sets or
// a primary set whose suite differs from the certificate's.
bool needs_version_2(const DeviceCert& cert) {
  return !cert.extra_keys.empty() || cert.primary.verifying_key.suite() != cert.suite ||
         cert.primary.kem_public_key.suite() != cert.suite;
}

}  // namespace

std::optional<uint8_t> device_kind_from_name(std::string_view name) {
  // The name must match a list entry exactly, including case.
  auto it = std::ranges::find(kKindNames, name);
  if (it == kKindNames.end()) return std::nullopt;
  return static_cast<uint8_t>(it - kKindNames.begin() + 1);
}

std::string_view device_kind_name(uint8_t kind) {
  // An out-of-range kind gives an empty view, which decode treats as a malformed kind.
  if (kind < 1 || kind > kKindNames.size()) return {};
  return kKindNames[kind - 1];
}

// Each set's signing and KEM keys must share a suite, there may be at most kMaxExtraKeySets extra
// sets, and no suite may appear twice, counting the primary's.
IdentityResult<void> check_cert_key_sets(const DeviceCert& cert) {
  if (cert.primary.verifying_key.suite() != cert.primary.kem_public_key.suite()) {
    return std::unexpected(IdentityError::malformed("cert key suites differ"));
  }
  if (cert.extra_keys.size() > kMaxExtraKeySets) {
    return std::unexpected(IdentityError::malformed("too many suite key sets"));
  }
  // Seeding the list with the primary's suite stops an extra set from repeating it.
  std::vector<SuiteId> seen = {cert.primary.suite()};
  for (const SuiteKeySet& set : cert.extra_keys) {
    if (set.verifying_key.suite() != set.kem_public_key.suite() ||
        std::ranges::find(seen, set.suite()) != seen.end()) {
      return std::unexpected(IdentityError::malformed("cert suite key sets"));
    }
    seen.push_back(set.suite());
  }
  return {};
}

IdentityResult<DeviceCert> DeviceCert::issue(const HybridSigningKey& aik, DeviceCert draft) {
  // The limits are checked before signing, so an oversized certificate or one with an inverted
  // window is never issued.
  if (draft.account_id.size() > kMaxCertField || draft.device_id.size() > kMaxCertField ||
      draft.name.size() > kMaxCertField) {
    return std::unexpected(IdentityError::malformed("field too long"));
  }
  if (draft.not_before >= draft.not_after) {
    return std::unexpected(IdentityError::malformed("validity window"));
  }
  // The certificate suite always follows the signing key, whatever the draft said.
  draft.suite = aik.suite();
  draft.signature.clear();
  if (auto sets = check_cert_key_sets(draft); !sets) return std::unexpected(sets.error());
  auto body = draft.encode_body();
  if (!body) return std::unexpected(body.error());
  // The signature covers the body alone, with kDeviceCertContext passed to hybrid_sign.
  auto signature = hybrid_sign(aik, as_bytes(kDeviceCertContext), *body);
  if (!signature) return std::unexpected(signature.error());
  draft.signature = std::move(*signature);
  return draft;
}

IdentityResult<DeviceCert> issue_device_cert(const HybridSigningKey& aik, DeviceCert draft,
                                             int64_t now) {
  // Any window in the draft is overwritten: it opens kCertBackdate before now and closes
  // kCertLifetime after it.
  draft.not_before = now - kCertBackdate;
  draft.not_after = now + kCertLifetime;
  return DeviceCert::issue(aik, std::move(draft));
}

CryptoResult<Bytes> DeviceCert::encode_body() const {
  const bool v2 = needs_version_2(*this);
  CanonWriter writer;
  // This field order is the order decode reads, so a change here must be mirrored there.
  // Timestamps are written as u64 bit patterns, and decode casts them back.
  writer.put_u8(v2 ? 2 : 1)
      .put_u16(suite)
      .put_string(account_id)
      .put_string(device_id)
      .put_string(name)
      .put_u8(kind)
      .put_u64(serial)
      .put_u64(static_cast<uint64_t>(not_before))
      .put_u64(static_cast<uint64_t>(not_after))
      .put_u32(manager);
  // Version 2 adds the primary suite before its keys and a one-byte count of extra sets after
  // them; check_cert_key_sets keeps that count within kMaxExtraKeySets at issue.
  if (v2) writer.put_u16(primary.suite());
  put_key_set_keys(writer, primary);
  if (v2) {
    writer.put_u8(static_cast<uint8_t>(extra_keys.size()));
    for (const SuiteKeySet& set : extra_keys) {
      writer.put_u16(set.suite());
      put_key_set_keys(writer, set);
    }
  }
  return writer.into_bytes();
}

CryptoResult<Bytes> DeviceCert::encode() const {
  auto body = encode_body();
  if (!body) return body;
  // The full record is the body joined with the signature, and decode splits it the same way.
  return join_signed_record(*body, signature);
}

CryptoResult<Digest48> DeviceCert::fingerprint() const {
  auto bytes = encode();
  if (!bytes) return std::unexpected(bytes.error());
  // The hash covers the signature too, so re-signing the same body gives a different fingerprint.
  return labelled_hash("vova/v1/fp/cert", {ByteView(*bytes)});
}

IdentityResult<DeviceCert> DeviceCert::decode(ByteView bytes) {
  auto parts = split_signed_record(bytes);
  if (!parts) return std::unexpected(parts.error());
  CanonReader reader(parts->body);

  auto version = reader.read_u8();
  if (!version) return std::unexpected(version.error());
  // Only versions 1 and 2 are known; any other version fails before further reading.
  if (*version != 1 && *version != 2) return std::unexpected(IdentityError::malformed("cert version"));
  auto suite = read_known_suite(reader);
  if (!suite) return std::unexpected(suite.error());
  auto account_id = reader.read_string();
  if (!account_id) return std::unexpected(account_id.error());
  auto device_id = reader.read_string();
  if (!device_id) return std::unexpected(device_id.error());
  auto name = reader.read_string();
  if (!name) return std::unexpected(name.error());
  auto kind = reader.read_u8();
  if (!kind) return std::unexpected(kind.error());
  // A kind outside 1 to 5 is malformed.
  if (device_kind_name(*kind).empty()) return std::unexpected(IdentityError::malformed("device kind"));
  auto serial = reader.read_u64();
  if (!serial) return std::unexpected(serial.error());
  auto not_before = reader.read_u64();
  if (!not_before) return std::unexpected(not_before.error());
  auto not_after = reader.read_u64();
  if (!not_after) return std::unexpected(not_after.error());
  auto manager = reader.read_u32();
  if (!manager) return std::unexpected(manager.error());

  SuiteId primary_suite = *suite;
  // In version 1 the primary keys are read under the certificate's suite, mirroring encode_body.
  if (*version == 2) {
    auto read = read_known_suite(reader);
    if (!read) return std::unexpected(read.error());
    primary_suite = *read;
  }
  auto primary = read_key_set_keys(reader, primary_suite);
  if (!primary) return std::unexpected(primary.error());

  std::vector<SuiteKeySet> extra_keys;
  if (*version == 2) {
    auto count = reader.read_u8();
    if (!count) return std::unexpected(count.error());
    // The count is capped before the loop, so an oversized count is refused without reading any
    // sets.
    if (*count > kMaxExtraKeySets) {
      return std::unexpected(IdentityError::malformed("too many suite key sets"));
    }
    for (uint8_t i = 0; i < *count; ++i) {
      auto set_suite = read_known_suite(reader);
      if (!set_suite) return std::unexpected(set_suite.error());
      auto set = read_key_set_keys(reader, *set_suite);
      if (!set) return std::unexpected(set.error());
      extra_keys.push_back(std::move(*set));
    }
  }
  // Bytes left after the last field make the certificate malformed.
  if (auto end = expect_end(reader); !end) return std::unexpected(end.error());

  DeviceCert cert{
      .suite = *suite,
      .account_id = std::string(*account_id),
      .device_id = std::string(*device_id),
      .name = std::string(*name),
      .kind = *kind,
      .serial = *serial,
      .not_before = static_cast<int64_t>(*not_before),
      .not_after = static_cast<int64_t>(*not_after),
      .manager = *manager,
      .primary = std::move(*primary),
      .extra_keys = std::move(extra_keys),
      .signature = Bytes(parts->signature.begin(), parts->signature.end()),
  };
  // Decoded certificates are held to the same key-set rules as issued ones.
  if (auto sets = check_cert_key_sets(cert); !sets) return std::unexpected(sets.error());
  // A version-2 encoding that version 1 could express, or the reverse, is refused. Each
  // certificate therefore decodes from only one byte string, and its fingerprint is stable.
  if ((*version == 2) != needs_version_2(cert)) {
    return std::unexpected(IdentityError::malformed("non-canonical cert version"));
  }
  return cert;
}

// The primary comes first, then the extras in stored order. The pointers point into this
// certificate and stay valid only while it is alive and unchanged.
std::vector<const SuiteKeySet*> DeviceCert::key_sets() const {
  std::vector<const SuiteKeySet*> sets = {&primary};
  for (const SuiteKeySet& set : extra_keys) sets.push_back(&set);
  return sets;
}

const SuiteKeySet* DeviceCert::keys_for_suite(SuiteId wanted) const {
  for (const SuiteKeySet* set : key_sets()) {
    // Returns the first set whose suite matches; once check_cert_key_sets has passed, suites are
    // unique, so at most one can match.
    if (set->suite() == wanted) return set;
  }
  return nullptr;
}

}  // namespace vova::client
