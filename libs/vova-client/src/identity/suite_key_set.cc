/*
 * Encodes and decodes the list of extra per-suite key sets in canonical form: a one-byte count,
 * then for each set its two-byte suite id, its verifying key bytes and its KEM public key bytes.
 * The encoder only caps the count. The decoder also requires each suite to be strong or ultra and
 * distinct, parses both keys for that suite, and refuses leftover bytes. read_known_suite is a
 * separate check that accepts any suite from base to ultra.
 */
#include "vova/client/identity/suite_key_set.h"

#include <algorithm>

#include "identity/key_set_codec.h"

namespace vova::client {

void put_key_set_keys(CanonWriter& writer, const SuiteKeySet& set) {
  writer.put_bytes(set.verifying_key.to_bytes()).put_bytes(set.kem_public_key.to_bytes());
}

// Both byte strings are read before either is parsed, so a short input fails on framing before any
// key parsing; each key is parsed for the suite the caller gives.
IdentityResult<SuiteKeySet> read_key_set_keys(CanonReader& reader, SuiteId suite) {
  auto verifying_bytes = reader.read_bytes();
  if (!verifying_bytes) return std::unexpected(verifying_bytes.error());
  auto kem_bytes = reader.read_bytes();
  if (!kem_bytes) return std::unexpected(kem_bytes.error());
  auto verifying_key = HybridVerifyingKey::from_bytes(suite, *verifying_bytes);
  if (!verifying_key) return std::unexpected(verifying_key.error());
  auto kem_key = HybridKemPublicKey::from_bytes(suite, *kem_bytes);
  if (!kem_key) return std::unexpected(kem_key.error());
  return SuiteKeySet{std::move(*verifying_key), std::move(*kem_key)};
}

IdentityResult<SuiteId> read_known_suite(CanonReader& reader) {
  auto suite = reader.read_u16();
  if (!suite) return std::unexpected(suite.error());
  if (*suite < kSuiteBase || *suite > kSuiteUltra) {
    return std::unexpected(CryptoError::unsupported_suite(*suite));
  }
  return *suite;
}

IdentityResult<Bytes> encode_suite_key_sets(std::span<const SuiteKeySet> sets) {
  if (sets.size() > kMaxExtraKeySets) {
    return std::unexpected(IdentityError::malformed("too many suite key sets"));
  }
  CanonWriter writer;
  writer.put_u8(static_cast<uint8_t>(sets.size()));
  for (const SuiteKeySet& set : sets) {
    writer.put_u16(set.suite());
    put_key_set_keys(writer, set);
  }
  auto bytes = writer.into_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  return std::move(*bytes);
}

IdentityResult<std::vector<SuiteKeySet>> decode_suite_key_sets(ByteView bytes) {
  CanonReader reader(bytes);
  auto count = reader.read_u8();
  if (!count) return std::unexpected(count.error());
  if (*count > kMaxExtraKeySets) {
    return std::unexpected(IdentityError::malformed("too many suite key sets"));
  }
  std::vector<SuiteKeySet> sets;
  for (uint8_t i = 0; i < *count; ++i) {
    auto suite = reader.read_u16();
    if (!suite) return std::unexpected(suite.error());
    // The list names suites beside a suite-1 primary set, so suite 1 has no place in it.
    if (*suite != kSuiteStrong && *suite != kSuiteUltra) {
      // The base suite is refused as malformed and any other id as unsupported: 1 gives malformed,
      // while 4 gives unsupported_suite(4).
      if (*suite == kSuiteBase) return std::unexpected(IdentityError::malformed("suite key sets"));
      return std::unexpected(CryptoError::unsupported_suite(*suite));
    }
    // A second set for a suite already read is malformed rather than replacing the first one.
    if (std::ranges::any_of(sets, [&](const SuiteKeySet& s) { return s.suite() == *suite; })) {
      return std::unexpected(IdentityError::malformed("suite key sets"));
    }
    auto set = read_key_set_keys(reader, *suite);
    if (!set) return std::unexpected(set.error());
    sets.push_back(std::move(*set));
  }
  if (reader.remaining() != 0) return std::unexpected(CryptoError::malformed("trailing bytes"));
  return sets;
}

}  // namespace vova::client
