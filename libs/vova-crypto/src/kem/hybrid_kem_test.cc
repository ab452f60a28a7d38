/*
 * Tests the hybrid KEM for suites 1 to 3 with a fixture parameterized over kSizes, plus
 * suite-independent tests of the combiner, the parsers and key generation. Key pairs come from
 * fixed seed forms and are cached per suite. Deterministic and failing random sources, installed
 * through ScopedRandomSource, let tests check the exact draw sequence, repeatability and
 * RngFailure handling. The combiner is checked against an info string rebuilt by hand and against
 * OpenSSL's HKDF.
 */
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <map>
#include <thread>
#include <vector>

#include "vova/crypto/kem.h"
#include "vova/testing/hex.h"
#include "vova/testing/random_source.h"

namespace vova::hybrid_kem_test {
namespace {

// Expected sizes for one suite: secret is the seed form length, and public_key and ciphertext are
// the serialized lengths.
struct SuiteSizes {
  SuiteId suite;
  size_t secret, public_key, ciphertext;
  std::vector<size_t> draws;  // encapsulation's requests to the random source, in order
};

// gtest uses this overload to print a parameter when a test fails; it names only the suite.
void PrintTo(const SuiteSizes& sizes, std::ostream* out) { *out << "suite " << sizes.suite; }

// Suite 3 expects a 32-byte draw for the ML-KEM input, then 96, 32 and 16 requested during the
// FrodoKEM and HQC encapsulations, then 32 for the ephemeral X25519 scalar. Suites 1 and 2 expect
// only the first and last draws.
const SuiteSizes kSizes[] = {
    {1, 96, 1216, 1120, {32, 32}},
    {2, 96, 1600, 1600, {32, 32}},
    {3, 160, 30357, 37717, {32, 96, 32, 16, 32}},
};

Bytes seed_form(SuiteId suite, uint8_t fill) {
  Bytes seeds(hybrid_kem_secret_size(suite));
  // The bytes are fill, fill + 3, fill + 6 and so on, wrapping mod 256, so each suite's seed form
  // is fixed and reproducible.
  for (size_t i = 0; i < seeds.size(); ++i) seeds[i] = static_cast<uint8_t>(fill + 3 * i);
  return seeds;
}

const Bytes kContext = {'c', 't', 'x'};

struct KeyPair {
  HybridKemSecretKey secret;
  HybridKemPublicKey public_key;
};

// Suite-3 key derivation runs FrodoKEM and HQC key generation; derive each suite's pair once.
const KeyPair& key_pair(SuiteId suite) {
  // Entries are keyed by suite, built once from the seed form with fill 0x21 and reused by later
  // tests. Returned references stay valid because std::map nodes do not move when others are
  // inserted.
  static std::map<SuiteId, KeyPair> cache;
  auto it = cache.find(suite);
  if (it == cache.end()) {
    auto secret = HybridKemSecretKey::from_bytes(suite, seed_form(suite, 0x21)).value();
    auto pub = secret.public_key();
    it = cache.emplace(suite, KeyPair{std::move(secret), std::move(pub)}).first;
  }
  return it->second;
}

// Plain HKDF-SHA-384 through OpenSSL's EVP_PKEY interface, independent of the code under
// test.
Bytes reference_hkdf(ByteView salt, ByteView ikm, ByteView info) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  Bytes out(32);
  size_t len = out.size();
  // EXPECT_EQ does not return from the function, so ctx is still freed when a step fails.
  EXPECT_EQ(EVP_PKEY_derive_init(ctx), 1);
  EXPECT_EQ(EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha384()), 1);
  EXPECT_EQ(EVP_PKEY_CTX_set1_hkdf_salt(ctx, salt.data(), static_cast<int>(salt.size())), 1);
  EXPECT_EQ(EVP_PKEY_CTX_set1_hkdf_key(ctx, ikm.data(), static_cast<int>(ikm.size())), 1);
  EXPECT_EQ(EVP_PKEY_CTX_add1_hkdf_info(ctx, info.data(), static_cast<int>(info.size())), 1);
  EXPECT_EQ(EVP_PKEY_derive(ctx, out.data(), &len), 1);
  EVP_PKEY_CTX_free(ctx);
  return out;
}

Bytes sha384_bytes(ByteView data) {
  auto d = sha384(data);
  return Bytes(d.begin(), d.end());
}

// Copies the key into Bytes so that EXPECT_EQ and EXPECT_NE can compare and print it.
Bytes key_bytes(const SharedKey& key) { return Bytes(key.data(), key.data() + key.size()); }

class HybridKemTest : public ::testing::TestWithParam<SuiteSizes> {};

TEST_P(HybridKemTest, SizesAndRoundTrip) {
  const auto& sizes = GetParam();
  EXPECT_EQ(hybrid_kem_secret_size(sizes.suite), sizes.secret);
  EXPECT_EQ(hybrid_kem_public_key_size(sizes.suite), sizes.public_key);
  EXPECT_EQ(hybrid_kem_ciphertext_size(sizes.suite), sizes.ciphertext);
  const KeyPair& pair = key_pair(sizes.suite);
  EXPECT_EQ(pair.public_key.to_bytes().size(), sizes.public_key);

  // The seed form round-trips and derives the same public key every time.
  auto again = HybridKemSecretKey::from_bytes(sizes.suite, seed_form(sizes.suite, 0x21)).value();
  const SecretBytes round_trip = again.to_bytes();
  EXPECT_EQ(Bytes(round_trip.begin(), round_trip.end()), seed_form(sizes.suite, 0x21));
  EXPECT_EQ(again.public_key(), pair.public_key);
  // Parsing the serialized key must give the same fingerprint, which shows that to_bytes and
  // from_bytes keep both the suite and the bytes.
  auto parsed = HybridKemPublicKey::from_bytes(sizes.suite, pair.public_key.to_bytes()).value();
  EXPECT_EQ(parsed.fingerprint(), pair.public_key.fingerprint());

  auto sealed = kem_encapsulate(pair.public_key, kContext).value();
  EXPECT_EQ(sealed.ciphertext.to_bytes().size(), sizes.ciphertext);
  // Decapsulating a reparsed ciphertext shows that the serialized bytes alone carry everything the
  // recipient needs.
  auto ct = HybridKemCiphertext::from_bytes(sizes.suite, sealed.ciphertext.to_bytes()).value();
  auto opened = kem_decapsulate(pair.secret, ct, kContext).value();
  EXPECT_EQ(key_bytes(opened), key_bytes(sealed.key));

  // Another context gives another key, without an error.
  Bytes other = kContext;
  // Flipping one bit of the context changes only the combiner's info, so decapsulation still
  // succeeds.
  other[1] ^= 1;
  EXPECT_NE(key_bytes(kem_decapsulate(pair.secret, ct, other).value()), key_bytes(sealed.key));
  // An empty context is accepted too and yields yet another key.
  EXPECT_NE(key_bytes(kem_decapsulate(pair.secret, ct, {}).value()), key_bytes(sealed.key));

  // Two encapsulations differ.
  auto second = kem_encapsulate(pair.public_key, kContext).value();
  // Each encapsulation draws fresh randomness, so both the ciphertext and the key differ.
  EXPECT_NE(second.ciphertext.to_bytes(), sealed.ciphertext.to_bytes());
  EXPECT_NE(key_bytes(second.key), key_bytes(sealed.key));
}

// A key derives its public key and component secret keys on first use and shares them
// with its copies: copies made before that use, and threads racing to be first, all open
// the same ciphertext; a wiped key lets go of what it derived while its copies keep it.
TEST_P(HybridKemTest, CopiesShareWhatTheKeyDerives) {
  const auto& sizes = GetParam();
  const KeyPair& pair = key_pair(sizes.suite);
  auto sealed = kem_encapsulate(pair.public_key, kContext).value();
  HybridKemSecretKey fresh =
      HybridKemSecretKey::from_bytes(sizes.suite, seed_form(sizes.suite, 0x21)).value();
  // Copied before any use, so it shares the still-empty slot that the threads race to fill.
  const HybridKemSecretKey early_copy = fresh;

  std::vector<Bytes> opened(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < opened.size(); ++i) {
    threads.emplace_back([&, i] {
      // Even threads use fresh and odd threads use early_copy, so both handles reach the shared
      // call_once in the slot at about the same time.
      const HybridKemSecretKey& key = i % 2 ? early_copy : fresh;
      opened[i] = key_bytes(kem_decapsulate(key, sealed.ciphertext, kContext).value());
    });
  }
  for (auto& thread : threads) thread.join();
  for (const Bytes& key : opened) EXPECT_EQ(key, key_bytes(sealed.key));

  // Copied after the slot was filled; zeroizing fresh must leave this copy's derived keys intact.
  const HybridKemSecretKey late_copy = fresh;
  fresh.zeroize();
  // The replacement slot derives from the reset seeds, so the public key and the opened key both
  // change, with no error.
  EXPECT_NE(fresh.public_key(), pair.public_key);
  EXPECT_NE(key_bytes(kem_decapsulate(fresh, sealed.ciphertext, kContext).value()),
            key_bytes(sealed.key));
  for (const HybridKemSecretKey* copy : {&early_copy, &late_copy}) {
    EXPECT_EQ(copy->public_key(), pair.public_key);
    EXPECT_EQ(key_bytes(kem_decapsulate(*copy, sealed.ciphertext, kContext).value()),
              key_bytes(sealed.key));
  }
}

// A flipped bit in any post-quantum part gives another key and no error (implicit
// rejection); a small-order ephemeral key is refused.
TEST_P(HybridKemTest, TamperedCiphertexts) {
  const auto& sizes = GetParam();
  const KeyPair& pair = key_pair(sizes.suite);
  auto sealed = kem_encapsulate(pair.public_key, kContext).value();
  const Bytes& good = sealed.ciphertext.to_bytes();
  std::vector<size_t> offsets = {32 + 5};  // inside ML-KEM
  // The offsets land inside the ML-KEM part and, at suite 3, inside the FrodoKEM part (after 1568
  // ML-KEM bytes) and the HQC part (after a further 21696 FrodoKEM bytes).
  if (sizes.suite == 3) offsets.insert(offsets.end(), {32 + 1568 + 7, 32 + 1568 + 21696 + 7});
  for (size_t at : offsets) {
    Bytes bad = good;
    bad[at] ^= 0x01;
    // from_bytes checks only the total length, so the altered bytes still parse.
    auto ct = HybridKemCiphertext::from_bytes(sizes.suite, bad).value();
    auto key = kem_decapsulate(pair.secret, ct, kContext);
    ASSERT_TRUE(key.has_value()) << at;
    EXPECT_NE(key_bytes(*key), key_bytes(sealed.key)) << at;
  }
  Bytes zero_ephemeral = good;
  // Zeroing the first 32 bytes makes the ephemeral X25519 key the zero point.
  std::fill(zero_ephemeral.begin(), zero_ephemeral.begin() + 32, 0);
  auto ct = HybridKemCiphertext::from_bytes(sizes.suite, zero_ephemeral).value();
  EXPECT_EQ(kem_decapsulate(pair.secret, ct, kContext).error(), CryptoError::non_contributory());
}

// With a recording deterministic source the encapsulation repeats exactly and draws in the
// documented order and sizes; a failure at any draw gives RngFailure.
TEST_P(HybridKemTest, DrawsAndDeterminism) {
  const auto& sizes = GetParam();
  const KeyPair& pair = key_pair(sizes.suite);
  Bytes first_ct, second_ct;
  Bytes first_key, second_key;
  for (int round = 0; round < 2; ++round) {
    // A new source built from the same label each round makes both encapsulations draw identical
    // bytes.
    testing::DeterministicRandom source(as_bytes("kem draws"));
    testing::ScopedRandomSource scope(source.as_fill());
    auto sealed = kem_encapsulate(pair.public_key, kContext).value();
    EXPECT_EQ(source.requests(), sizes.draws);
    (round ? second_ct : first_ct) = sealed.ciphertext.to_bytes();
    (round ? second_key : first_key) = key_bytes(sealed.key);
  }
  EXPECT_EQ(first_ct, second_ct);
  EXPECT_EQ(first_key, second_key);

  for (size_t fail_at = 0; fail_at < sizes.draws.size(); ++fail_at) {
    // The second argument picks which request fails. Every index in the expected sequence is
    // tried, including requests made inside FrodoKEM and HQC at suite 3.
    testing::DeterministicRandom failing(as_bytes("kem draws"), static_cast<long>(fail_at));
    testing::ScopedRandomSource scope(failing.as_fill());
    auto r = kem_encapsulate(pair.public_key, kContext);
    ASSERT_FALSE(r.has_value()) << fail_at;
    // This holds only because encapsulation passes the FrodoKEM and HQC random-source errors
    // through rather than reporting a malformed key.
    EXPECT_EQ(r.error(), CryptoError::rng_failure()) << fail_at;
  }
}

// A recipient whose X25519 key is zero fails only after every post-quantum part ran.
TEST_P(HybridKemTest, ZeroRecipientX25519IsNonContributory) {
  const auto& sizes = GetParam();
  Bytes bytes = key_pair(sizes.suite).public_key.to_bytes();
  std::fill(bytes.begin(), bytes.begin() + 32, 0);
  // from_bytes does not check the X25519 part, so the zero key parses.
  auto recipient = HybridKemPublicKey::from_bytes(sizes.suite, bytes).value();
  testing::DeterministicRandom source(as_bytes("zero"));
  testing::ScopedRandomSource scope(source.as_fill());
  EXPECT_EQ(kem_encapsulate(recipient, kContext).error(), CryptoError::non_contributory());
  // Seeing the full draw sequence shows that encapsulation reached the ephemeral draw before
  // refusing.
  EXPECT_EQ(source.requests(), sizes.draws);
}

// The combiner's info rebuilt by hand (suite, digests and X25519 keys at fixed offsets, the
// context raw at the end) and plain HKDF over it give the encapsulated key.
TEST_P(HybridKemTest, CombinerMatchesIndependentConstruction) {
  const auto& sizes = GetParam();
  const KeyPair& pair = key_pair(sizes.suite);
  testing::DeterministicRandom source(as_bytes("combiner"));
  testing::ScopedRandomSource scope(source.as_fill());
  auto sealed = kem_encapsulate(pair.public_key, kContext).value();
  const Bytes& ct = sealed.ciphertext.to_bytes();
  const Bytes& pk = pair.public_key.to_bytes();
  // ML-KEM public key and ciphertext lengths: 1184 and 1088 at suite 1, and 1568 for both at
  // suites 2 and 3.
  const size_t ml_pk = sizes.suite == 1 ? 1184 : 1568;
  const size_t ml_ct = sizes.suite == 1 ? 1088 : 1568;

  // Info starts with the suite as two big-endian bytes. Then come the ML-KEM ciphertext digest,
  // both X25519 keys and the ML-KEM key digest, and at suite 3 the FrodoKEM and HQC ciphertext and
  // key digests.
  Bytes info = {0, static_cast<uint8_t>(sizes.suite)};
  auto append = [&info](ByteView b) { info.insert(info.end(), b.begin(), b.end()); };
  append(sha384_bytes(ByteView(ct).subspan(32, ml_ct)));
  append(ByteView(ct).first(32));
  append(ByteView(pk).first(32));
  append(sha384_bytes(ByteView(pk).subspan(32, ml_pk)));
  if (sizes.suite == 3) {
    append(sha384_bytes(ByteView(ct).subspan(32 + ml_ct, 21696)));
    append(sha384_bytes(ByteView(pk).subspan(32 + ml_pk, 21520)));
    append(sha384_bytes(ByteView(ct).subspan(32 + ml_ct + 21696, 14421)));
    append(sha384_bytes(ByteView(pk).subspan(32 + ml_pk + 21520, 7237)));
  }
  // 2 + 48 + 32 + 32 + 48 = 162 bytes, and four more 48-byte digests at suite 3 give 354.
  EXPECT_EQ(info.size(), (sizes.suite == 3 ? 354u : 162u));
  append(kContext);
  EXPECT_EQ(kem_combine_info(sizes.suite, sealed.ciphertext, pair.public_key, kContext), info);

  // The component secrets come from decapsulating with the same key; recompute the final
  // key through the public combiner over them and compare with the reference HKDF.
  Bytes ikm(sizes.suite == 3 ? 128 : 64, 0x5c);
  auto combined = kem_combine(sizes.suite, ByteView(ikm).first(ikm.size() - 32),
                              ByteView(ikm).last(32), sealed.ciphertext, pair.public_key, kContext)
                      .value();
  // The combiner's label string is the HKDF salt.
  EXPECT_EQ(key_bytes(combined), reference_hkdf(as_bytes("vova/v1/hybrid-kem/combine"), ikm, info));
}

// X25519 ignores the top bit of a received key, so the shared secret is unchanged, but the
// combiner binds the key bytes as received: sender and recipient end with different keys.
TEST_P(HybridKemTest, CombinerBindsRecipientKeyAsReceived) {
  const auto& sizes = GetParam();
  const KeyPair& pair = key_pair(sizes.suite);
  Bytes bytes = pair.public_key.to_bytes();
  // Byte 31 holds the top bit of the little-endian X25519 key.
  bytes[31] ^= 0x80;
  auto altered = HybridKemPublicKey::from_bytes(sizes.suite, bytes).value();
  auto sealed = kem_encapsulate(altered, kContext).value();
  auto opened = kem_decapsulate(pair.secret, sealed.ciphertext, kContext);
  ASSERT_TRUE(opened.has_value());
  // The recipient binds its own derived public key, whose byte 31 is unaltered, so its info and
  // key differ from the sender's.
  EXPECT_NE(key_bytes(*opened), key_bytes(sealed.key));
}

// Names the instances suite1, suite2 and suite3.
INSTANTIATE_TEST_SUITE_P(Suites, HybridKemTest, ::testing::ValuesIn(kSizes),
                         [](const auto& p) { return "suite" + std::to_string(p.param.suite); });

TEST(HybridKem, CombinerRefusesInputsOfAnotherSuiteOrLength) {
  const KeyPair& one = key_pair(1);
  const KeyPair& two = key_pair(2);
  const auto ct1 = kem_encapsulate(one.public_key, kContext).value().ciphertext;
  const auto ct2 = kem_encapsulate(two.public_key, kContext).value().ciphertext;
  const Bytes secret32(32, 7);
  const Bytes secret96(96, 7);
  struct Case {
    const char* name;
    SuiteId suite;
    ByteView secrets;
    ByteView x25519;
    const HybridKemCiphertext& ciphertext;
    const HybridKemPublicKey& recipient;
    std::optional<CryptoError> refusal;
  };
  const CryptoError wrong_suite = CryptoError::malformed("combiner suite");
  const CryptoError wrong_length = CryptoError::malformed("combiner secret length");
  // kem_combine checks the suite first, then the recipient's suite and the ciphertext length, then
  // the secret lengths, so each refused case fails one specific check.
  const Case cases[] = {
      {"sound suite 1", 1, secret32, secret32, ct1, one.public_key, std::nullopt},
      {"sound suite 2", 2, secret32, secret32, ct2, two.public_key, std::nullopt},
      {"suite 4", 4, secret32, secret32, ct1, one.public_key, CryptoError::unsupported_suite(4)},
      {"recipient of suite 2", 1, secret32, secret32, ct1, two.public_key, wrong_suite},
      {"ciphertext of suite 2", 1, secret32, secret32, ct2, one.public_key, wrong_suite},
      {"both of suite 1 named suite 2", 2, secret32, secret32, ct1, one.public_key, wrong_suite},
      {"suite-3 secrets at suite 1", 1, secret96, secret32, ct1, one.public_key, wrong_length},
      {"31 bytes of secrets", 1, ByteView(secret32).first(31), secret32, ct1, one.public_key,
       wrong_length},
      {"no secrets", 2, {}, secret32, ct2, two.public_key, wrong_length},
      {"X25519 secret of 31 bytes", 1, secret32, ByteView(secret32).first(31), ct1, one.public_key,
       wrong_length},
      {"X25519 secret of 96 bytes", 1, secret32, secret96, ct1, one.public_key, wrong_length},
  };
  for (const Case& c : cases) {
    auto key = kem_combine(c.suite, c.secrets, c.x25519, c.ciphertext, c.recipient, kContext);
    if (!c.refusal) {
      EXPECT_TRUE(key.has_value()) << c.name;
      continue;
    }
    ASSERT_FALSE(key.has_value()) << c.name;
    EXPECT_EQ(key.error(), *c.refusal) << c.name;
  }
}

TEST(HybridKem, ParsingRefusals) {
  const Bytes pk1 = key_pair(1).public_key.to_bytes();
  const Bytes pk2 = key_pair(2).public_key.to_bytes();
  Bytes bad_coefficient = pk2;
  // The first 12-bit coefficient of t-hat set to 0xfff (>= 3329).
  bad_coefficient[32] = 0xff;
  bad_coefficient[33] |= 0x0f;
  struct Case {
    const char* name;
    SuiteId suite;
    Bytes bytes;
    CryptoError expected;
  };
  const Case cases[] = {
      {"suite 0", 0, pk1, CryptoError::unsupported_suite(0)},
      {"suite 4", 4, pk1, CryptoError::unsupported_suite(4)},
      {"1215 bytes", 1, Bytes(pk1.begin(), pk1.end() - 1),
       CryptoError::malformed("hybrid KEM public key length")},
      {"1217 bytes", 1, [&] { Bytes b = pk1; b.push_back(0); return b; }(),
       CryptoError::malformed("hybrid KEM public key length")},
      {"suite-2 size as suite 3", 3, pk2, CryptoError::malformed("hybrid KEM public key length")},
      {"coefficient over q", 2, bad_coefficient,
       CryptoError::malformed("ML-KEM encapsulation key invalid")},
  };
  for (const auto& c : cases) {
    auto r = HybridKemPublicKey::from_bytes(c.suite, c.bytes);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.expected) << c.name;
  }
  Bytes zero_x25519 = pk1;
  std::fill(zero_x25519.begin(), zero_x25519.begin() + 32, 0);
  // A zero X25519 key is accepted here and only refused later, when encapsulating to it.
  EXPECT_TRUE(HybridKemPublicKey::from_bytes(1, zero_x25519).has_value());

  EXPECT_EQ(HybridKemSecretKey::from_bytes(1, Bytes(160)).error(),
            CryptoError::malformed("hybrid KEM secret length"));
  EXPECT_EQ(HybridKemSecretKey::from_bytes(3, Bytes(96)).error(),
            CryptoError::malformed("hybrid KEM secret length"));
  EXPECT_EQ(HybridKemSecretKey::from_bytes(4, Bytes(96)).error(), CryptoError::unsupported_suite(4));
  EXPECT_EQ(HybridKemCiphertext::from_bytes(3, Bytes(37716)).error(),
            CryptoError::malformed("hybrid KEM ciphertext length"));

  // A ciphertext read under suite 1 does not open with a suite-2 key, nor suite 2 with 3.
  auto ct1 = HybridKemCiphertext::from_bytes(1, Bytes(1120)).value();
  EXPECT_EQ(kem_decapsulate(key_pair(2).secret, ct1, kContext).error(),
            CryptoError::malformed("hybrid KEM ciphertext length"));
  // At suite 3 the empty FrodoKEM and HQC parts of a suite-2 ciphertext fail the same check.
  auto ct2 = HybridKemCiphertext::from_bytes(2, Bytes(1600)).value();
  EXPECT_EQ(kem_decapsulate(key_pair(3).secret, ct2, kContext).error(),
            CryptoError::malformed("hybrid KEM ciphertext length"));
}

TEST(HybridKem, SuiteFromPublicKeyLength) {
  EXPECT_EQ(kem_suite_for_public_key_length(1216), std::optional<SuiteId>(1));
  EXPECT_EQ(kem_suite_for_public_key_length(1600), std::optional<SuiteId>(2));
  EXPECT_EQ(kem_suite_for_public_key_length(30357), std::optional<SuiteId>(3));
  // 1120 is suite 1's ciphertext size, not any suite's public key size; 30358 is one byte past
  // suite 3's public key.
  for (size_t refused : {0, 1120, 30358}) {
    EXPECT_EQ(kem_suite_for_public_key_length(refused), std::nullopt) << refused;
  }
}

TEST(HybridKem, GenerateDrawsInOrder) {
  for (SuiteId suite : {1, 3}) {
    testing::DeterministicRandom source(as_bytes("gen"));
    testing::ScopedRandomSource scope(source.as_fill());
    ASSERT_TRUE(HybridKemSecretKey::generate(suite).has_value());
    // Below suite 3 generation stops after the scalar and the joint d and z draw.
    EXPECT_EQ(source.requests(), (suite == 3 ? std::vector<size_t>{32, 64, 32, 32}
                                             : std::vector<size_t>{32, 64}));
  }
  // With a source whose draws fail, generate must report rng_failure.
  testing::ScopedRandomSource scope(testing::failing_random());
  EXPECT_EQ(HybridKemSecretKey::generate(2).error(), CryptoError::rng_failure());
}

TEST(HybridKem, FingerprintIsLabelledHashOfSuiteAndKey) {
  const auto& pk = key_pair(1).public_key;
  const uint8_t suite[2] = {0, 1};
  EXPECT_EQ(pk.fingerprint(), labelled_hash("vova/v1/fp/kem", {ByteView(suite), pk.to_bytes()}));
}

}  // namespace
}  // namespace vova::hybrid_kem_test
