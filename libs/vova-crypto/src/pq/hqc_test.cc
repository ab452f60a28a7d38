/*
 * Tests HQC-5 key encapsulation end to end: keys, ciphertexts and secrets against stored vectors,
 * implicit rejection of altered ciphertexts, a public key with bits above n, regenerated
 * known-answer records, random round trips, and the errors for wrong lengths and a failing
 * generator. ScriptedRng replays fixed bytes and logs every request size, so a test can check what
 * encapsulation draws. ShakeRng supplies an endless SHAKE256 stream.
 */
#include "pq/hqc.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "pq/hqc_test_data.h"
#include "vova/crypto/keccak.h"

// A namespace of its own: the helpers of each algorithm's tests share names.
namespace vova::pq::hqc_test {
namespace {

using testdata::from_hex;
using testdata::sha256_hex;

// Hands out fixed bytes and records the size of every request.
class ScriptedRng final : public RandomGenerator {
 public:
  explicit ScriptedRng(Bytes bytes) : bytes_(bytes.begin(), bytes.end()) {}
  bool fill(MutableByteView out) override {
    requests.push_back(out.size());
    // The size is logged first, so failed requests are recorded too; a request larger than what
    // remains fails without consuming anything.
    if (out.size() > bytes_.size()) return false;
    for (auto& b : out) {
      b = bytes_.front();
      bytes_.pop_front();
    }
    return true;
  }
  std::vector<size_t> requests;

 private:
  std::deque<uint8_t> bytes_;
};

// The stream SHAKE256(seed || 00): the generator of the published known-answer records.
class ShakeRng final : public RandomGenerator {
 public:
  explicit ShakeRng(ByteView seed) {
    // The domain byte here is 00, while Xof appends 01, so this stream differs from the expansion
    // of the same seed.
    static constexpr uint8_t kZero = 0;
    shake_.absorb(seed);
    shake_.absorb(ByteView(&kZero, 1));
  }
  bool fill(MutableByteView out) override {
    shake_.squeeze(out);
    return true;
  }

 private:
  Shake256 shake_;
};

struct KeyPair {
  Bytes pk = Bytes(kHqcPublicKeySize), sk = Bytes(kHqcSecretKeySize);
};

KeyPair keygen(ByteView seed) {
  KeyPair keys;
  // EXPECT rather than ASSERT because ASSERT_* needs a void function; on failure the test goes on
  // with zero-filled buffers.
  EXPECT_TRUE(hqc_keygen(seed, keys.pk, keys.sk).has_value());
  return keys;
}

Bytes decapsulate(ByteView sk, ByteView ct) {
  Bytes ss(kHqcSharedSecretSize);
  EXPECT_TRUE(hqc_decapsulate(sk, ct, ss).has_value());
  return ss;
}

TEST(Hqc, FullCasesMatchVectors) {
  const auto vectors = testdata::load_json("hqc-256.json");
  for (const auto& c : vectors["cases"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    const KeyPair keys = keygen(from_hex(c["seed_kem"]));
    EXPECT_EQ(keys.pk, from_hex(c["pk"]));
    EXPECT_EQ(keys.sk, from_hex(c["sk"]));

    // Encapsulation draws the message, then the salt, so the scripted bytes are m followed by
    // salt; the requests check below confirms both sizes and that order.
    Bytes randomness = from_hex(c["m"]);
    const Bytes salt = from_hex(c["salt"]);
    randomness.insert(randomness.end(), salt.begin(), salt.end());
    ScriptedRng rng(randomness);
    Bytes ct(kHqcCiphertextSize), ss(kHqcSharedSecretSize);
    ASSERT_TRUE(hqc_encapsulate(keys.pk, rng, ct, ss).has_value());
    EXPECT_EQ(rng.requests, (std::vector<size_t>{kHqcMessageSize, kHqcSaltSize}));
    EXPECT_EQ(ct, from_hex(c["ct"]));
    EXPECT_EQ(ss, from_hex(c["ss"]));
    EXPECT_EQ(decapsulate(keys.sk, ct), from_hex(c["decaps_ss"]));
  }
}

TEST(Hqc, AlteredCiphertextsGiveTheRejectionKey) {
  const auto vectors = testdata::load_json("hqc-256.json");
  const auto& base = vectors["cases"][0];
  const Bytes sk = from_hex(base["sk"]);
  for (const auto& c : vectors["implicit_rejection"]) {
    SCOPED_TRACE(c["what"].get<std::string>());
    Bytes ct = from_hex(base["ct"]);
    ct[c["flip_byte"].get<size_t>()] ^= static_cast<uint8_t>(1u << c["flip_bit"].get<int>());
    // Confirms the flipped ciphertext is the one the vector was built from, so a mismatch below
    // points at decapsulation.
    ASSERT_EQ(sha256_hex(ct), c["ct_sha256"].get<std::string>());
    // An altered ciphertext still decapsulates successfully, to the rejection secret.
    EXPECT_EQ(decapsulate(sk, ct), from_hex(c["ss"]));
  }
}

// A public key with the bits above the ring length set is used as it is.
TEST(Hqc, NonCanonicalPublicKeyIsUsedAsReceived) {
  const auto vectors = testdata::load_json("hqc-256.json");
  const auto& base = vectors["cases"][0];
  const auto& expected = vectors["noncanonical_pk_encaps"];
  Bytes pk = from_hex(base["pk"]);
  // 0xe0 sets the top three bits of the last byte, bits 57637..57639, which are n..n+2 and lie
  // above the ring length.
  pk[kHqcPublicKeySize - 1] |= 0xe0;
  ASSERT_EQ(sha256_hex(pk), expected["pk_sha256"].get<std::string>());
  Bytes randomness = from_hex(base["m"]);
  const Bytes salt = from_hex(base["salt"]);
  randomness.insert(randomness.end(), salt.begin(), salt.end());
  ScriptedRng rng(randomness);
  Bytes ct(kHqcCiphertextSize), ss(kHqcSharedSecretSize);
  ASSERT_TRUE(hqc_encapsulate(pk, rng, ct, ss).has_value());
  EXPECT_EQ(sha256_hex(ct), expected["ct_sha256"].get<std::string>());
  EXPECT_EQ(ss, from_hex(expected["ss"]));
}

// Prints `count` records in the published form: each record is drawn from SHAKE256(seed48
// || 00) as seed_kem, m, salt, the seeds from SHAKE256(00..2f || 00).
std::string known_answer_records(size_t count) {
  Bytes entropy(48);
  for (size_t i = 0; i < entropy.size(); ++i) entropy[i] = static_cast<uint8_t>(i);
  ShakeRng outer(entropy);
  std::string out;
  for (size_t n = 0; n < count; ++n) {
    Bytes seed48(48), seed_kem(kHqcSeedSize);
    // Each record takes 48 bytes of the outer stream; its own stream then yields seed_kem, and
    // encapsulation draws m and salt from it in that order.
    EXPECT_TRUE(outer.fill(seed48));
    ShakeRng rng(seed48);
    EXPECT_TRUE(rng.fill(seed_kem));
    const KeyPair keys = keygen(seed_kem);
    Bytes ct(kHqcCiphertextSize), ss(kHqcSharedSecretSize);
    EXPECT_TRUE(hqc_encapsulate(keys.pk, rng, ct, ss).has_value());
    EXPECT_EQ(decapsulate(keys.sk, ct), ss) << n;
    if (n > 0) out += "\n";
    out += "count = " + std::to_string(n) + "\n";
    out += "seed = " + testdata::to_upper_hex(seed48) + "\n";
    out += "pk = " + testdata::to_upper_hex(keys.pk) + "\n";
    out += "sk = " + testdata::to_upper_hex(keys.sk) + "\n";
    out += "ct = " + testdata::to_upper_hex(ct) + "\n";
    out += "ss = " + testdata::to_upper_hex(ss) + "\n";
  }
  return out;
}

TEST(Hqc, KnownAnswerRecords) {
  const auto kat = testdata::load_json("hqc-256.json")["kat"];
  const std::string first = known_answer_records(1);
  EXPECT_EQ(first, testdata::read_file("hqc-5-161cd4f-kat-count0.rsp"));
  EXPECT_EQ(sha256_hex(as_bytes(first)), kat["first_record_sha256"].get<std::string>());
  EXPECT_EQ(sha256_hex(as_bytes(known_answer_records(100))), kat["liboqs_kats_json_all_100"].get<std::string>());
}

// Both sides of a round trip could share a bug; the vectors above rule that out, this
// covers many more keys and messages, including encryptions with colliding positions.
TEST(Hqc, RandomRoundTripsAgreeAndAFlippedBitRejects) {
  constexpr size_t kTrips = 1000;
  Bytes entropy(48, 0x5a);
  ShakeRng rng(entropy);
  for (size_t n = 0; n < kTrips; ++n) {
    Bytes seed(kHqcSeedSize);
    ASSERT_TRUE(rng.fill(seed));
    const KeyPair keys = keygen(seed);
    Bytes ct(kHqcCiphertextSize), ss(kHqcSharedSecretSize);
    ASSERT_TRUE(hqc_encapsulate(keys.pk, rng, ct, ss).has_value());
    ASSERT_EQ(decapsulate(keys.sk, ct), ss) << n;
    // A different ciphertext bit each time, over u, v and the salt.
    const size_t bit = (n * 7919) % (8 * kHqcCiphertextSize);
    ct[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    ASSERT_NE(decapsulate(keys.sk, ct), ss) << n;
  }
}

TEST(Hqc, RefusesWrongLengths) {
  const KeyPair keys = keygen(Bytes(kHqcSeedSize, 1));
  Bytes seed(kHqcSeedSize), pk(kHqcPublicKeySize), sk(kHqcSecretKeySize);
  Bytes ct(kHqcCiphertextSize), ss(kHqcSharedSecretSize);
  auto too_short = [](const Bytes& b) { return ByteView(b).first(b.size() - 1); };
  auto too_short_out = [](Bytes& b) { return MutableByteView(b).first(b.size() - 1); };
  // Enough bytes for a full encapsulation, so any failure comes from a length check; the empty
  // request list at the end shows that lengths are checked before the generator is touched.
  ScriptedRng rng(Bytes(kHqcMessageSize + kHqcSaltSize));

  const std::vector<CryptoResult<void>> results = {
      hqc_keygen(too_short(seed), pk, sk),
      hqc_keygen(seed, too_short_out(pk), sk),
      hqc_keygen(seed, pk, too_short_out(sk)),
      hqc_encapsulate(too_short(keys.pk), rng, ct, ss),
      hqc_encapsulate(keys.pk, rng, too_short_out(ct), ss),
      hqc_encapsulate(keys.pk, rng, ct, too_short_out(ss)),
      hqc_decapsulate(too_short(keys.sk), ct, ss),
      hqc_decapsulate(keys.sk, too_short(ct), ss),
      hqc_decapsulate(keys.sk, ct, too_short_out(ss)),
  };
  for (size_t i = 0; i < results.size(); ++i) {
    ASSERT_FALSE(results[i].has_value()) << i;
    EXPECT_EQ(results[i].error().kind(), CryptoErrorKind::Malformed) << i;
  }
  EXPECT_TRUE(rng.requests.empty());
}

TEST(Hqc, GeneratorFailureIsReported) {
  const KeyPair keys = keygen(Bytes(kHqcSeedSize, 2));
  Bytes ct(kHqcCiphertextSize), ss(kHqcSharedSecretSize);
  // With 0 bytes the message draw fails; with exactly a message's worth the message is drawn and
  // the salt draw fails.
  for (size_t available : {size_t{0}, kHqcMessageSize}) {
    ScriptedRng rng(Bytes(available, 7));
    auto result = hqc_encapsulate(keys.pk, rng, ct, ss);
    ASSERT_FALSE(result.has_value()) << available;
    EXPECT_EQ(result.error().kind(), CryptoErrorKind::RngFailure);
  }
}

}  // namespace
}  // namespace vova::pq::hqc_test
