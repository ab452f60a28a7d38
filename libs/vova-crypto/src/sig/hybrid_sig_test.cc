/*
 * Checks the hybrid signature API for each of suites 1 to 3: the published sizes, that a seed
 * round-trips and signs deterministically, that a flipped bit in any component or a changed
 * context or message fails verification, and that bad keys, seeds and suites are refused with the
 * expected error. The parameterised cases take their sizes from kSizes and share one signed key
 * per suite through signed_at. The plain tests cover the framing of context and suite, the
 * fingerprint, and the order in which key generation draws randomness.
 */
#include <gtest/gtest.h>

#include <map>

#include "vova/crypto/random.h"
#include "vova/crypto/sig.h"
#include "vova/testing/hex.h"
#include "vova/testing/random_source.h"

namespace vova::hybrid_sig_test {
namespace {

// One row per suite: the expected byte lengths of the signing seed, the encoded verifying key and
// the signature.
struct SuiteSizes {
  SuiteId suite;
  size_t seed, verifying_key, signature;
};

// Lets gtest name a failing parameter by its suite number instead of dumping the struct's bytes.
void PrintTo(const SuiteSizes& sizes, std::ostream* out) { *out << "suite " << sizes.suite; }

// Suite 3's 160-byte seed is suite 2's 64 plus the 96-byte draw seen in
// GenerateDrawsInOrderAndReportsFailure. Its signature begins with a 4691-byte part the length of
// a suite-2 signature.
constexpr SuiteSizes kSizes[] = {
    {1, 64, 1984, 3373},
    {2, 64, 2624, 4691},
    {3, 160, 2688, 54547},
};

// Fills the seed with fill, fill+1, and so on, so the key depends only on suite and fill; from
// 0x10 the 160 bytes of suite 3 end at 0xAF without wrapping.
Bytes seed_form(SuiteId suite, uint8_t fill) {
  Bytes seeds(hybrid_signing_seed_size(suite));
  for (size_t i = 0; i < seeds.size(); ++i) seeds[i] = static_cast<uint8_t>(fill + i);
  return seeds;
}

const Bytes kMessage = {'h', 'e', 'l', 'l', 'o'};
const Bytes kContext = {'v', 'o', 'v', 'a', '-', 't', 'e', 's', 't', '-', 'v', '1'};

// Suite-3 signing costs a full SLH-DSA signature; each suite's key and signature are made
// once and shared by the cases below.
struct Signed {
  HybridSigningKey key;
  HybridVerifyingKey verifying;
  HybridSignature signature;
};

// Builds each suite's key, verifying key and signature on first request with fill 0x10, and
// returns the cached copy afterwards. The returned reference stays valid across later inserts
// because std::map never moves its nodes. The cache lives for the whole test process.
const Signed& signed_at(SuiteId suite) {
  static std::map<SuiteId, Signed> cache;
  auto it = cache.find(suite);
  if (it == cache.end()) {
    auto key = HybridSigningKey::from_bytes(suite, seed_form(suite, 0x10)).value();
    auto vk = key.verifying_key();
    auto sig = hybrid_sign(key, kContext, kMessage).value();
    it = cache.emplace(suite, Signed{std::move(key), std::move(vk), std::move(sig)}).first;
  }
  return it->second;
}

class HybridSignatureTest : public ::testing::TestWithParam<SuiteSizes> {};

TEST_P(HybridSignatureTest, SizesRoundTripAndDeterminism) {
  const auto sizes = GetParam();
  EXPECT_EQ(hybrid_signing_seed_size(sizes.suite), sizes.seed);
  EXPECT_EQ(hybrid_verifying_key_size(sizes.suite), sizes.verifying_key);
  EXPECT_EQ(hybrid_signature_size(sizes.suite), sizes.signature);

  const Signed& s = signed_at(sizes.suite);
  EXPECT_EQ(s.signature.size(), sizes.signature);
  EXPECT_EQ(s.verifying.to_bytes().size(), sizes.verifying_key);
  EXPECT_TRUE(hybrid_verify(s.verifying, kContext, kMessage, s.signature).has_value());

  // The seed form round-trips and always gives the same verifying key.
  Bytes seeds = seed_form(sizes.suite, 0x10);
  // A second key rebuilt from the same seed, compared below with the cached one.
  auto again = HybridSigningKey::from_bytes(sizes.suite, seeds).value();
  const SecretBytes round_trip = again.to_bytes();
  EXPECT_EQ(Bytes(round_trip.begin(), round_trip.end()), seeds);
  EXPECT_EQ(again.verifying_key(), s.verifying);
  EXPECT_EQ(again.verifying_key().fingerprint(), s.verifying.fingerprint());

  // A parsed verifying key equals the derived one.
  auto parsed = HybridVerifyingKey::from_bytes(sizes.suite, s.verifying.to_bytes()).value();
  EXPECT_EQ(parsed, s.verifying);

  if (sizes.suite != 3) {  // one more SLH-DSA signature would only repeat the point
    // The same seed must give byte-identical signatures, so signing draws no randomness.
    EXPECT_EQ(hybrid_sign(again, kContext, kMessage).value(), s.signature);
  }
}

TEST_P(HybridSignatureTest, EveryComponentIsChecked) {
  const auto sizes = GetParam();
  const Signed& s = signed_at(sizes.suite);
  // One bit in Ed25519 R and S, several places in ML-DSA, and at suite 3 in SLH-DSA's
  // randomizer, FORS and hypertree parts.
  std::vector<size_t> offsets = {0, 40, 64, 64 + 100, 64 + 3000};
  // The suite-3 offsets start at 4691, the suite-2 signature length, so they land past the Ed25519
  // and ML-DSA parts that suites 2 and 3 share.
  if (sizes.suite == 3) offsets.insert(offsets.end(), {4691, 4691 + 32 + 500, 4691 + 32 + 11200 + 9});
  for (size_t at : offsets) {
    HybridSignature bad = s.signature;
    // Each copy gets one flipped bit, so a failure names exactly one offset.
    bad[at] ^= 0x04;
    EXPECT_EQ(hybrid_verify(s.verifying, kContext, kMessage, bad).error(),
              CryptoError::signature_invalid())
        << "bit flipped at " << at;
  }
  Bytes other_context = kContext;
  other_context.back() ^= 1;
  EXPECT_EQ(hybrid_verify(s.verifying, other_context, kMessage, s.signature).error(),
            CryptoError::signature_invalid());
  Bytes other_message = kMessage;
  other_message.push_back(0);
  EXPECT_EQ(hybrid_verify(s.verifying, kContext, other_message, s.signature).error(),
            CryptoError::signature_invalid());

  // An Ed25519 S of L or more is refused (S replaced by L itself).
  HybridSignature high_s = s.signature;
  const auto l = testing::from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  // S takes bytes 32 to 63, after the 32 bytes of R.
  std::copy(l.begin(), l.end(), high_s.begin() + 32);
  EXPECT_EQ(hybrid_verify(s.verifying, kContext, kMessage, high_s).error(),
            CryptoError::signature_invalid());

  // Lengths one off are refused before anything else, even with a too-long context.
  const Bytes long_context(256, 'c');
  // With a 256-byte context, the signature_invalid result shows the length check runs before the
  // context check, which would otherwise report the too-long context.
  for (long delta : {-1L, 1L}) {
    HybridSignature wrong(s.signature.size() + delta, 0);
    EXPECT_EQ(hybrid_verify(s.verifying, long_context, kMessage, wrong).error(),
              CryptoError::signature_invalid());
  }
}

INSTANTIATE_TEST_SUITE_P(Suites, HybridSignatureTest, ::testing::ValuesIn(kSizes),
                         [](const auto& p) { return "suite" + std::to_string(p.param.suite); });

// A 255-byte context is the largest accepted, and framing, signing and verifying all refuse 256
// with the same error.
TEST(HybridSignature, ContextLimitInFrameSignAndVerify) {
  const Bytes max_context(255, 'c');
  const Bytes long_context(256, 'c');
  auto frame = frame_signed_message(2, max_context, kMessage).value();
  // The 14 fixed bytes of the empty frame below, plus 255 context bytes and 5 message bytes, give
  // 274.
  EXPECT_EQ(frame.size(), 14 + 255 + kMessage.size());
  EXPECT_EQ(frame_signed_message(1, {}, {}).value(),
            (Bytes{'v', 'o', 'v', 'a', '/', 'v', '1', '/', 's', 'i', 'g', 0, 1, 0}));

  const auto too_long = CryptoError::malformed("signature context too long");
  EXPECT_EQ(frame_signed_message(1, long_context, kMessage).error(), too_long);
  const Signed& s = signed_at(1);
  EXPECT_EQ(hybrid_sign(s.key, long_context, kMessage).error(), too_long);
  EXPECT_EQ(hybrid_verify(s.verifying, long_context, kMessage, s.signature).error(), too_long);
  auto sig = hybrid_sign(s.key, max_context, kMessage).value();
  EXPECT_TRUE(hybrid_verify(s.verifying, max_context, kMessage, sig).has_value());
}

// Suites 2 and 3 share Ed25519 and ML-DSA-87; the suite inside the frame keeps their
// signatures apart.
TEST(HybridSignature, SuiteThreePrefixFailsUnderSuiteTwoKey) {
  const Signed& s3 = signed_at(3);
  Bytes seeds3 = seed_form(3, 0x10);
  // The first 64 bytes of the suite-3 seed as a suite-2 key yield a verifying key equal to the
  // front of the suite-3 one.
  auto key2 = HybridSigningKey::from_bytes(2, ByteView(seeds3).first(64)).value();
  auto vk2 = key2.verifying_key();
  ASSERT_TRUE(std::equal(vk2.to_bytes().begin(), vk2.to_bytes().end(),
                         s3.verifying.to_bytes().begin()));
  // The prefix has the exact suite-2 length, so the length check passes and only the suite inside
  // the frame can make it fail.
  HybridSignature prefix(s3.signature.begin(), s3.signature.begin() + 4691);
  EXPECT_EQ(hybrid_verify(vk2, kContext, kMessage, prefix).error(),
            CryptoError::signature_invalid());
  // A suite-2 signature given to the suite-3 key fails on its length.
  auto sig2 = hybrid_sign(key2, kContext, kMessage).value();
  EXPECT_EQ(hybrid_verify(s3.verifying, kContext, kMessage, sig2).error(),
            CryptoError::signature_invalid());
}

TEST(HybridSignature, KeyParsingRefusals) {
  struct Case {
    const char* name;
    SuiteId suite;
    Bytes bytes;
    CryptoError expected;
  };
  // A valid suite-1 key; the cases below alter its suite, its length or its first 32 bytes, the
  // Ed25519 key.
  const Bytes good1 = signed_at(1).verifying.to_bytes();
  auto with_ed = [&](const char* hex) {
    Bytes b = good1;
    auto ed = testing::from_hex(hex);
    std::copy(ed.begin(), ed.end(), b.begin());
    return b;
  };
  // Suites 0 and 4 fail on the suite before the length is looked at. A suite-1 key given as suite
  // 2 fails on length, 1984 against 2624.
  const Case cases[] = {
      {"suite 0", 0, good1, CryptoError::unsupported_suite(0)},
      {"suite 4", 4, good1, CryptoError::unsupported_suite(4)},
      {"one byte short", 1, Bytes(good1.begin(), good1.end() - 1),
       CryptoError::malformed("hybrid verifying key length")},
      {"one byte long", 1, [&] { Bytes b = good1; b.push_back(0); return b; }(),
       CryptoError::malformed("hybrid verifying key length")},
      {"suite-1 key as suite 2", 2, good1, CryptoError::malformed("hybrid verifying key length")},
      {"identity point", 1,
       with_ed("0100000000000000000000000000000000000000000000000000000000000000"),
       CryptoError::malformed("weak Ed25519 key")},
      {"order 8 point", 1,
       with_ed("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"),
       CryptoError::malformed("weak Ed25519 key")},
      {"not a point", 1,
       with_ed("0200000000000000000000000000000000000000000000000000000000000000"),
       CryptoError::malformed("Ed25519 key")},
  };
  for (const auto& c : cases) {
    auto r = HybridVerifyingKey::from_bytes(c.suite, c.bytes);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.expected) << c.name;
  }

  EXPECT_EQ(HybridSigningKey::from_bytes(1, Bytes(63)).error(),
            CryptoError::malformed("hybrid signing seed length"));
  // 64 bytes fit suites 1 and 2 but not suite 3, which needs 160.
  EXPECT_EQ(HybridSigningKey::from_bytes(3, Bytes(64)).error(),
            CryptoError::malformed("hybrid signing seed length"));
  EXPECT_EQ(HybridSigningKey::from_bytes(0, Bytes(64)).error(), CryptoError::unsupported_suite(0));
  EXPECT_EQ(HybridSigningKey::generate(4).error(), CryptoError::unsupported_suite(4));

  // Arbitrary ML-DSA bytes parse; verification against them fails.
  Bytes garbage = good1;
  // Only bytes from 32 on are overwritten, so the Ed25519 key stays valid and parsing succeeds.
  std::fill(garbage.begin() + 32, garbage.end(), 0xa5);
  auto vk = HybridVerifyingKey::from_bytes(1, garbage).value();
  EXPECT_EQ(hybrid_verify(vk, kContext, kMessage, signed_at(1).signature).error(),
            CryptoError::signature_invalid());
}

TEST(HybridSignature, FingerprintIsLabelledHashOfSuiteAndKey) {
  const auto& vk = signed_at(2).verifying;
  // The suite enters the hash as the two bytes 0, 2, ahead of the encoded key.
  const uint8_t suite[2] = {0, 2};
  EXPECT_EQ(vk.fingerprint(), labelled_hash("vova/v1/fp/sig", {ByteView(suite), vk.to_bytes()}));
}

TEST(HybridSignature, GenerateDrawsInOrderAndReportsFailure) {
  for (SuiteId suite : {1, 2, 3}) {
    testing::DeterministicRandom source(as_bytes("sig"));
    {
      testing::ScopedRandomSource scope(source.as_fill());
      ASSERT_TRUE(HybridSigningKey::generate(suite).has_value());
    }
    // Two 32-byte draws make the 64-byte seed of suites 1 and 2, and suite 3 adds a 96-byte draw
    // for its 160.
    std::vector<size_t> expected = {32, 32};
    if (suite == 3) expected.push_back(96);
    EXPECT_EQ(source.requests(), expected);
    for (size_t fail_at = 0; fail_at < expected.size(); ++fail_at) {
      // Failing at each draw position in turn checks that a failure at any of them comes back as
      // rng_failure.
      testing::DeterministicRandom failing(as_bytes("sig"), static_cast<long>(fail_at));
      testing::ScopedRandomSource scope(failing.as_fill());
      EXPECT_EQ(HybridSigningKey::generate(suite).error(), CryptoError::rng_failure());
    }
  }
}

}  // namespace
}  // namespace vova::hybrid_sig_test
