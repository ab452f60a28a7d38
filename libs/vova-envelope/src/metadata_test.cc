/*
 * Checks the metadata codec three ways: a minimal record must encode to one fixed byte string, a
 * record with every field set must round-trip, and decode must refuse small changes to a valid
 * encoding. A separate test pins the message text of each EnvelopeError kind.
 */
#include "vova/envelope/metadata.h"

#include <gtest/gtest.h>

#include "vova/envelope/error.h"
#include "vova/testing/hex.h"

namespace vova {
namespace {

using testing::from_hex;

// Groups follow encode's order: version and kind, three absent presence bytes, created_at, the two
// sender strings, then an empty extra. That is 4+6+16+10+10+8 = 54 hex digits, or 27 bytes.
constexpr const char* kMinimal = "0101" "00" "00" "00" "0000000000000000" "0000000161" "0000000162" "00000000";

TEST(Metadata, MinimalRecordEncodesTo27Bytes) {
  const EnvelopeMetadata m = EnvelopeMetadata::make(ContentKind::Message, "a", "b");
  const Bytes encoded = *m.encode();
  EXPECT_EQ(encoded, from_hex(kMinimal));
  // Decoding the exact encoding must give back an equal record, so the defaults from make survive
  // a round trip.
  EXPECT_EQ(EnvelopeMetadata::decode(encoded), m);
}

TEST(Metadata, EveryFieldRoundTrips) {
  EnvelopeMetadata m = EnvelopeMetadata::make(ContentKind::Provisioning, "acc", "dev");
  m.name = "photo.jpg";
  m.mime = "image/jpeg";
  // Every byte of this value differs, so a u64 with swapped or dropped bytes would not round-trip
  // equal.
  m.size = 0x0102030405060708;
  m.created_at = 1700000000;
  m.extra = {1, 2, 3};
  EXPECT_EQ(EnvelopeMetadata::decode(*m.encode()), m);
}

TEST(Metadata, RefusesAnythingButOneExactEncoding) {
  const Bytes good = from_hex(kMinimal);
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
  };
  // In kMinimal all three optional fields are absent, so offsets 2, 3 and 4 are the name, mime and
  // size presence bytes. The value 2 hits the rule that a presence byte must be 0 or 1. Kinds 0
  // and 6 fall just outside the accepted 1..5.
  const Case cases[] = {
      {"version 2", 0, 2},        {"kind 0", 1, 0},           {"kind 6", 1, 6},
      {"name presence 2", 2, 2},  {"mime presence 2", 3, 2},  {"size presence 2", 4, 2},
      {"account not utf-8", 17, 0xFF},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    bad[c.offset] = c.value;
    EXPECT_FALSE(EnvelopeMetadata::decode(bad)) << c.name;
  }
  // One extra byte fails the empty-remainder check. One byte fewer makes the final field
  // unreadable.
  Bytes longer = good;
  longer.push_back(0);
  EXPECT_FALSE(EnvelopeMetadata::decode(longer));
  EXPECT_FALSE(EnvelopeMetadata::decode(ByteView(good).first(good.size() - 1)));
  // Every kind in 1..5 must still decode, so the range check is not tighter than intended.
  for (uint8_t kind = 1; kind <= 5; ++kind) {
    Bytes other = good;
    other[1] = kind;
    EXPECT_TRUE(EnvelopeMetadata::decode(other)) << int(kind);
  }
}

TEST(EnvelopeErrorText, ShowsEachKind) {
  EXPECT_EQ(EnvelopeError::unsupported_version(2).message(), "unsupported envelope version 2");
  EXPECT_EQ(EnvelopeError::invalid_format("bad magic").message(),
            "invalid envelope format: bad magic");
  // A wrapped CryptoError keeps its own message text unchanged.
  EXPECT_EQ(EnvelopeError(CryptoError::authentication_failed()).message(),
            CryptoError::authentication_failed().message());
  EXPECT_EQ(EnvelopeError(CryptoError::malformed("trailing bytes")).message(),
            "malformed cryptographic input: trailing bytes");
  EXPECT_EQ(EnvelopeError(IoError{"pipe closed"}).message(), "i/o: pipe closed");
  EXPECT_EQ(EnvelopeError::not_recipient().message(), "this device is not a recipient of the object");
  EXPECT_EQ(EnvelopeError::key_commitment_mismatch().message(), "key commitment mismatch");
  EXPECT_EQ(EnvelopeError::unknown_signer().message(), "unknown or untrusted signer");
  EXPECT_EQ(EnvelopeError::sender_signature_invalid().message(), "sender signature invalid");
  EXPECT_EQ(EnvelopeError::truncated().message(), "truncated envelope");
}

}  // namespace
}  // namespace vova
