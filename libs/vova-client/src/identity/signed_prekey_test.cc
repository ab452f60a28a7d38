/*
 * Tests verify and the codec on a fixed prekey, tampering with fields and with single body bytes
 * to reach each error.
 */
#include "vova/client/identity/signed_prekey.h"

#include <gtest/gtest.h>

#include "identity/test_keys.h"

namespace vova::client {
namespace {

using testing::key_set;
using testing::signing_key;

// Device "dev", prekey id 42, expiring at 5000, signed with test key 1.
SignedPrekey prekey(uint8_t kind = kOneTimePrekey) {
  return *SignedPrekey::create(signing_key(1), kind, "dev", 42, 5000, key_set(1).kem_public_key);
}

TEST(SignedPrekey, Verify) {
  const SignedPrekey p = prekey();
  const HybridVerifyingKey key = signing_key(1).verifying_key();
  // The expiry is inclusive: 5000 passes and 5001 fails.
  EXPECT_TRUE(p.verify(key, "dev", 5000));
  EXPECT_EQ(p.verify(key, "dev", 5001).error(), IdentityError::not_valid_now());
  // The device is compared first, so a valid signature does not help a foreign prekey.
  EXPECT_EQ(p.verify(key, "other", 0).error(), IdentityError::malformed("prekey device mismatch"));
  EXPECT_EQ(p.verify(signing_key(2).verifying_key(), "dev", 0).error(),
            IdentityError::invalid_signature("prekey"));
  // Changing a field after signing makes the recomputed body differ from what was signed.
  SignedPrekey changed = p;
  changed.prekey_id += 1;
  EXPECT_EQ(changed.verify(key, "dev", 0).error(), IdentityError::invalid_signature("prekey"));
}

TEST(SignedPrekey, Coding) {
  for (uint8_t kind : {kOneTimePrekey, kSignedPrekey}) {
    const SignedPrekey p = prekey(kind);
    Bytes bytes = *p.encode();
    auto back = SignedPrekey::decode(bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, p);
    // Re-encoding the decoded prekey must give the same bytes.
    EXPECT_EQ(*back->encode(), bytes);
  }
  // Overwrites one body byte and decodes; version 2 and kinds 0 and 3 fail as malformed.
  auto with_body_byte = [](size_t offset, uint8_t value) {
    Bytes bytes = *prekey().encode();
    bytes[4 + offset] = value;  // after the body's 4-byte length
    return SignedPrekey::decode(bytes);
  };
  EXPECT_EQ(with_body_byte(0, 2).error(), IdentityError::malformed("prekey version"));
  EXPECT_EQ(with_body_byte(1, 0).error(), IdentityError::malformed("prekey kind"));
  EXPECT_EQ(with_body_byte(1, 3).error(), IdentityError::malformed("prekey kind"));
  // version, kind, device id (4 + 3), prekey id, expires, then the suite's low byte.
  EXPECT_EQ(with_body_byte(1 + 1 + 7 + 8 + 8 + 1, 4).error(), IdentityError(CryptoError::unsupported_suite(4)));
  // A byte after the signature is refused by expect_end in split_signed_record.
  Bytes trailing = *prekey().encode();
  trailing.push_back(0);
  EXPECT_EQ(SignedPrekey::decode(trailing).error(), IdentityError(CryptoError::malformed("trailing bytes")));
}

}  // namespace
}  // namespace vova::client
