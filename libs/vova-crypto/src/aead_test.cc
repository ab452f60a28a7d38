/*
 * Tests the AEAD layer in five ways: round trips at several lengths, one 12-byte nonce draw per
 * seal, streaming matched against one-call sealing under the same nonce, refusal of short or
 * altered input, and agreement with the Wycheproof AES-GCM vectors. Deterministic and failing
 * random sources are installed for the scope of a test, to fix or to break nonce generation.
 */
#include "vova/crypto/aead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "aead_internal.h"
#include "vova/testing/hex.h"
#include "vova/testing/random_source.h"
#include "vova/testing/build_paths.h"

namespace vova::aead_test {
namespace {

using testing::from_hex;
using testing::to_hex;

// A fixed key whose bytes run 0xA0, 0xA1, ... up to 0xBF.
const SecretArray<32> kKey = [] {
  SecretArray<32> k;
  for (size_t i = 0; i < 32; ++i) k[i] = static_cast<uint8_t>(0xA0 + i);
  return k;
}();

// Each byte is i*13 + 5 cut to 8 bits, so pattern(3) is 05 12 1F. Because 13 is odd, the sequence
// repeats only every 256 bytes, so misplaced bytes show up.
Bytes pattern(size_t n) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + 5);
  return v;
}

TEST(Aead, RoundTripsWith28BytesOverhead) {
  const Bytes ad = {0x72, 0x65, 0x63};
  // The lengths include empty input, lengths around the 16-byte GCM block boundary, and larger
  // inputs.
  for (size_t n : {0, 1, 15, 16, 17, 1000, 65536}) {
    const Bytes plaintext = pattern(n);
    auto sealed = aead_seal(kKey.span(), ad, plaintext);
    ASSERT_TRUE(sealed.has_value()) << n;
    EXPECT_EQ(sealed->size(), n + kAeadOverhead);
    auto opened = aead_open(kKey.span(), ad, *sealed);
    ASSERT_TRUE(opened.has_value()) << n;
    EXPECT_TRUE(std::ranges::equal(*opened, plaintext)) << n;
  }
}

TEST(Aead, TheNonceIsOneFreshDrawOf12Bytes) {
  testing::DeterministicRandom source(as_bytes("nonce"));
  testing::ScopedRandomSource scoped(source.as_fill());
  auto first = aead_seal(kKey.span(), {}, as_bytes("same"));
  auto second = aead_seal(kKey.span(), {}, as_bytes("same"));
  ASSERT_TRUE(first && second);
  // Each seal asks the source for exactly one 12-byte nonce and nothing more.
  EXPECT_EQ(source.requests(), (std::vector<size_t>{12, 12}));

  Bytes expected(24);
  testing::DeterministicRandom replay(as_bytes("nonce"));
  // Replaying the same seed for 24 bytes gives both nonces back to back, first the first nonce and
  // then the second.
  ASSERT_TRUE(replay.fill(expected.data(), 24));
  EXPECT_TRUE(std::equal(first->begin(), first->begin() + 12, expected.begin()));
  EXPECT_TRUE(std::equal(second->begin(), second->begin() + 12, expected.begin() + 12));
  EXPECT_NE(*first, *second);
}

TEST(Aead, SealReportsAFailingSource) {
  testing::ScopedRandomSource failing(testing::failing_random());
  auto sealed = aead_seal(kKey.span(), {}, as_bytes("x"));
  ASSERT_FALSE(sealed.has_value());
  EXPECT_EQ(sealed.error(), CryptoError::rng_failure());
}

// Sealed in pieces of any sizes, a plaintext gives the bytes the one-call seal gives under
// the same nonce.
TEST(Aead, SealingInPiecesEqualsSealingAtOnce) {
  const Bytes ad = pattern(9);
  for (const std::vector<size_t>& pieces :
       std::vector<std::vector<size_t>>{{}, {0}, {1}, {15, 0, 17, 1}, {4096, 3, 70000}}) {
    size_t total = 0;
    for (size_t n : pieces) total += n;
    const Bytes plaintext = pattern(total);
    auto stream = AeadSealStream::begin(kKey.span(), ad);
    ASSERT_TRUE(stream);
    Bytes sealed(stream->nonce().begin(), stream->nonce().end());
    size_t done = 0;
    for (size_t n : pieces) {
      Bytes out(n);
      ASSERT_TRUE(stream->update(ByteView(plaintext).subspan(done, n), out));
      sealed.insert(sealed.end(), out.begin(), out.end());
      done += n;
    }
    auto tag = stream->finish();
    ASSERT_TRUE(tag);
    sealed.insert(sealed.end(), tag->begin(), tag->end());
    // The streamed output is rebuilt as nonce || pieces || tag and compared with a one-call seal
    // under the stream's own nonce.
    EXPECT_EQ(sealed, detail::aead_seal_with_nonce(kKey.span(), stream->nonce(), ad, plaintext));
    EXPECT_FALSE(stream->finish()) << "a finished stream takes nothing more";
  }
}

TEST(Aead, ShortInputsFail) {
  const Bytes bytes(kAeadOverhead - 1, 0);
  // Every length from 0 to kAeadOverhead - 1 must be refused before any decryption happens.
  for (size_t n = 0; n < kAeadOverhead; ++n) {
    auto opened = aead_open(kKey.span(), {}, ByteView(bytes).first(n));
    ASSERT_FALSE(opened.has_value()) << n;
    EXPECT_EQ(opened.error(), CryptoError::authentication_failed());
  }
}

TEST(Aead, AnyChangeFails) {
  const Bytes ad = {1, 2, 3};
  const Bytes sealed = *aead_seal(kKey.span(), ad, as_bytes("hello"));
  // Flips each bit in turn across nonce, ciphertext and tag. "hello" seals to 5 + 28 bytes, so
  // this makes 264 flips.
  for (size_t bit = 0; bit < sealed.size() * 8; ++bit) {
    Bytes damaged = sealed;
    damaged[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    auto opened = aead_open(kKey.span(), ad, damaged);
    ASSERT_FALSE(opened.has_value()) << "bit " << bit;
    EXPECT_EQ(opened.error(), CryptoError::authentication_failed());
  }

  // Bytes that were not altered must still fail under changed or empty associated data, or under a
  // key with one bit flipped.
  Bytes other_ad = ad;
  other_ad[2] ^= 1;
  EXPECT_FALSE(aead_open(kKey.span(), other_ad, sealed).has_value());
  EXPECT_FALSE(aead_open(kKey.span(), {}, sealed).has_value());
  SecretArray<32> other_key = kKey;
  other_key[31] ^= 0x80;
  EXPECT_FALSE(aead_open(other_key.span(), ad, sealed).has_value());
}

// Wycheproof AES-GCM, the cases our format can carry: 256-bit key, 96-bit nonce, 128-bit
// tag. A sealed value is nonce || ciphertext || tag.
TEST(Aead, Wycheproof) {
  std::ifstream in(std::string(vova::testing::kCryptoTestData) + "/wycheproof/aes_gcm_test.json");
  ASSERT_TRUE(in.good());
  const nlohmann::json doc = nlohmann::json::parse(in);
  size_t run = 0;
  for (const auto& group : doc["testGroups"]) {
    if (group["keySize"] != 256 || group["ivSize"] != 96 || group["tagSize"] != 128) continue;
    for (const auto& t : group["tests"]) {
      ++run;
      const int id = t["tcId"];
      const Bytes key = from_hex(t["key"].get<std::string>());
      const Bytes nonce = from_hex(t["iv"].get<std::string>());
      const Bytes ad = from_hex(t["aad"].get<std::string>());
      const Bytes msg = from_hex(t["msg"].get<std::string>());
      Bytes sealed = nonce;
      for (const char* field : {"ct", "tag"}) {
        Bytes part = from_hex(t[field].get<std::string>());
        sealed.insert(sealed.end(), part.begin(), part.end());
      }
      // The key is taken as kAeadKeySize bytes of the vector's key, which the keySize filter makes
      // 32 bytes long.
      const AeadKey k(key.data(), kAeadKeySize);
      auto opened = aead_open(k, ad, sealed);
      // Invalid vectors must fail to open. Valid ones must open to msg and, resealed under the
      // vector's nonce, give the same bytes.
      if (t["result"] == "invalid") {
        EXPECT_FALSE(opened.has_value()) << id;
        continue;
      }
      ASSERT_TRUE(opened.has_value()) << id;
      EXPECT_EQ(to_hex(*opened), to_hex(msg)) << id;
      auto resealed = detail::aead_seal_with_nonce(
          k, std::span<const uint8_t, kAeadNonceSize>(nonce.data(), kAeadNonceSize), ad, msg);
      ASSERT_TRUE(resealed.has_value()) << id;
      EXPECT_EQ(to_hex(*resealed), to_hex(sealed)) << id;
    }
  }
  EXPECT_EQ(run, 66u);  // every case of that shape in the file
}

}  // namespace
}  // namespace vova::aead_test
