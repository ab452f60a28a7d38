/*
 * Tests the key schedule against fixed inputs. sample_prefix and key_of give a suite 1 prefix and
 * content keys filled with one repeated byte. NonceLayout pins the byte layout of block nonces.
 * The commitment test rebuilds the 29-byte context by hand and flips each prefix field in turn,
 * and the hash test shows stanzas do not enter H. The Unwrap fixture builds headers with a real
 * commitment and real stanzas, then checks that unwrapping finds its own stanza and that each kind
 * of damage yields its own error.
 */
#include "key_schedule.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "vova/testing/hex.h"

namespace vova::envelope_test {
namespace {

HeaderPrefix sample_prefix() {
  HeaderPrefix p;
  p.suite = 1;
  p.envelope_id.fill(0x11);
  p.chunk_size = 65536;
  p.nonce_prefix = {1, 2, 3, 4, 5, 6, 7};
  return p;
}

ContentKey key_of(uint8_t b) {
  ContentKey k;
  for (size_t i = 0; i < k.size(); ++i) k[i] = b;
  return k;
}

TEST(KeySchedule, NonceLayout) {
  const HeaderPrefix p = sample_prefix();
  using testing::to_hex;
  // Nonce prefix 01..07, then the counter big-endian, then the domain byte; counter 0x01020304
  // lands as 01020304 in bytes 7..10.
  EXPECT_EQ(to_hex(chunk_nonce(p, 1, BlockDomain::kChunk)), "010203040506070000000100");
  EXPECT_EQ(to_hex(chunk_nonce(p, 0, BlockDomain::kMetadata)), "010203040506070000000002");
  EXPECT_EQ(to_hex(chunk_nonce(p, 0, BlockDomain::kSignature)), "010203040506070000000003");
  EXPECT_EQ(to_hex(chunk_nonce(p, 0, BlockDomain::kFinalChunk)), "010203040506070000000001");
  EXPECT_EQ(to_hex(chunk_nonce(p, 0x01020304, BlockDomain::kChunk)), "010203040506070102030400");
}

TEST(KeySchedule, CommitmentBindsEveryPrefixFieldButItself) {
  const ContentKey key = key_of(5);
  const HeaderPrefix base = sample_prefix();
  const KeyCommitment reference = *key_commitment(key, base);
  // The context is suite | envelope id | chunk size | nonce prefix (29 bytes).
  uint8_t context[29] = {0, 1};
  std::fill(context + 2, context + 18, 0x11);
  const uint8_t tail[] = {0, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7};
  std::copy(std::begin(tail), std::end(tail), context + 18);
  auto direct = derive_key(key, "vova/v1/envelope/key-commit", context);
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), direct->data()));

  std::vector<HeaderPrefix> changed(4, base);
  changed[0].suite = 2;
  changed[1].envelope_id[15] ^= 1;
  changed[2].chunk_size = 1024;
  changed[3].nonce_prefix[0] ^= 1;
  // Changing any one of the four bound fields must change the commitment.
  for (const HeaderPrefix& p : changed) EXPECT_NE(*key_commitment(key, p), reference);
  HeaderPrefix other_commitment = base;
  other_commitment.key_commitment.fill(9);
  // The stored commitment is not part of its own input, so filling it leaves the result unchanged.
  EXPECT_EQ(*key_commitment(key, other_commitment), reference);
  EXPECT_NE(*key_commitment(key_of(6), base), reference);
}

TEST(KeySchedule, HeaderHashCoversThePrefixOnly) {
  EnvelopeHeader a{sample_prefix(), {Stanza{}}};
  EnvelopeHeader b{sample_prefix(), {Stanza{}, Stanza{}}};
  // Headers with one and two stanzas share a prefix and so must share H.
  EXPECT_EQ(a.prefix.hash(), b.prefix.hash());
  const auto encoded = a.prefix.encode();
  EXPECT_EQ(a.prefix.hash(), labelled_hash("vova/v1/envelope/header", {ByteView(encoded)}));
}

class Unwrap : public ::testing::Test {
 protected:
  // A header for `self` with the real commitment of `key`.
  EnvelopeHeader header_for(const ContentKey& key, std::vector<HybridKemPublicKey> recipients) {
    EnvelopeHeader h{sample_prefix(), {}};
    // Set before hashing, because the prefix encoding, and so H, includes the commitment.
    h.prefix.key_commitment = *key_commitment(key, h.prefix);
    h.stanzas = *build_stanzas(h.prefix.hash(), recipients, key);
    return h;
  }
  const Device& self = device(1);
  const Device& other = device(1, "other");
};

TEST_F(Unwrap, FindsOwnStanzaAmongOthers) {
  const ContentKey key = key_of(3);
  // The device's own stanza comes second, so the search must pass over another device's stanza
  // first.
  const EnvelopeHeader h = header_for(key, {other.kem_public, self.kem_public});
  auto unwrapped = unwrap_cek(h, self.kem);
  ASSERT_TRUE(unwrapped);
  EXPECT_TRUE(ct_equal(*unwrapped, key));
  EXPECT_EQ(h.stanzas[1].wrapped_key.size(), kWrappedKeySize);
}

TEST_F(Unwrap, Refusals) {
  const ContentKey key = key_of(3);
  struct Case {
    const char* name;
    std::function<void(EnvelopeHeader&)> change;
    EnvelopeError error;
  };
  // Each row starts from a fresh single-recipient header. Changing the envelope id changes H and
  // so the stanza context, which fails as authentication before the commitment is reached.
  const Case cases[] = {
      {"not listed", [&](EnvelopeHeader& h) { h.stanzas[0].recipient_fingerprint[0] ^= 1; },
       EnvelopeError::not_recipient()},
      {"key of another suite", [&](EnvelopeHeader& h) { h.prefix.suite = 2; },
       EnvelopeError::not_recipient()},
      {"prefix changed", [&](EnvelopeHeader& h) { h.prefix.envelope_id[0] ^= 1; },
       CryptoError::authentication_failed()},
      {"kem ciphertext size", [&](EnvelopeHeader& h) { h.stanzas[0].kem_ciphertext.pop_back(); },
       CryptoError::malformed("hybrid KEM ciphertext length")},
      {"wrapped key changed", [&](EnvelopeHeader& h) { h.stanzas[0].wrapped_key[3] ^= 1; },
       CryptoError::authentication_failed()},
      {"wrapped key shorter than tag", [&](EnvelopeHeader& h) { h.stanzas[0].wrapped_key.resize(15); },
       CryptoError::authentication_failed()},
      {"commitment of another key",
       [&](EnvelopeHeader& h) {
         // Same prefix fields and H, but the stanza carries another content key.
         const HeaderPrefix p = h.prefix;
         // Rebuilt under the same H with key 4, the stanza opens, but its key does not match the
         // commitment made for key 3.
         h.stanzas = *build_stanzas(p.hash(), std::vector{self.kem_public}, key_of(4));
       },
       EnvelopeError::key_commitment_mismatch()},
  };
  for (const Case& c : cases) {
    EnvelopeHeader h = header_for(key, {self.kem_public});
    c.change(h);
    auto r = unwrap_cek(h, self.kem);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name << ": " << r.error().message();
  }
}

// A stanza whose key opens to the wrong length: built by hand with the stanza KEK.
TEST_F(Unwrap, ContentKeyOfWrongLength) {
  // 31 and 33 sit on either side of the required 32 bytes.
  for (size_t length : {31u, 33u}) {
    EnvelopeHeader h = header_for(key_of(3), {self.kem_public});
    const Digest48 fp = self.kem_public.fingerprint();
    const Digest48 hh = h.prefix.hash();
    // Rebuilt by hand as H followed by the fingerprint, the same context stanza_context produces.
    Bytes context(hh.begin(), hh.end());
    context.insert(context.end(), fp.begin(), fp.end());
    auto encapsulation = kem_encapsulate(self.kem_public, context);
    auto kek = derive_key(encapsulation->key, "vova/v1/envelope/stanza-kek", context);
    const Bytes inner(length, 0x33);
    Bytes wrapped(length + 16);
    // Sealed with the real KEK and the zero nonce, so the tag verifies and only the length is
    // wrong.
    GcmSealer(kek->span()).seal(GcmNonce{}, context, inner, wrapped.data());
    h.stanzas[0].kem_ciphertext = encapsulation->ciphertext.to_bytes();
    h.stanzas[0].wrapped_key = wrapped;
    auto r = unwrap_cek(h, self.kem);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), EnvelopeError::invalid_format("cek length"));
  }
}

// Only the first stanza with the device's fingerprint is tried.
TEST_F(Unwrap, DuplicateFingerprintUsesTheFirstOnly) {
  const ContentKey key = key_of(3);
  EnvelopeHeader h = header_for(key, {self.kem_public, self.kem_public});
  // Only the first copy is damaged; the second is intact but never tried, so the result is an
  // authentication failure.
  h.stanzas[0].wrapped_key[0] ^= 1;
  auto r = unwrap_cek(h, self.kem);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EnvelopeError(CryptoError::authentication_failed()));
}

}  // namespace
}  // namespace vova::envelope_test
