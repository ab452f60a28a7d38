/*
 * Tests FrodoKEM against a vector file, its own determinism, and bad input. Vector cases feed
 * fixed bytes to key generation and encapsulation through ScriptedRng or SeedRng. They compare
 * keys and ciphertexts by prefix and SHA-256, and check both honest and bit-flipped decapsulation.
 * Other tests cover SeedRng repeatability, refusal of wrong sizes before any draw or write, and
 * generator failure. The last two hash text built in the known-answer file layout from
 * NistKatDrbg.
 */
#include "pq/frodo_kem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pq/nist_kat_drbg.h"
#include "vova/testing/hex.h"
#include "vova/testing/build_paths.h"

namespace vova::pq::frodo_kem_test {
namespace {

using nlohmann::json;

// Vector files give hex as JSON strings, which convert to std::string here.
Bytes from_hex(const std::string& hex) { return testing::from_hex(hex); }
using testing::sha256_hex;
using testing::to_hex;
using testing::to_upper_hex;

// The EXPECT reports a missing file, but parsing still runs on the unopened stream and fails
// there.
json load_vectors() {
  std::ifstream in(std::string(vova::testing::kCryptoTestData) + "/frodokem-1344-shake.json");
  EXPECT_TRUE(in) << "missing frodokem-1344-shake.json";
  return json::parse(in);
}

// Hands out fixed bytes and records the size of every request; fails once they run out,
// or on every request when made with fail = true.
class ScriptedRng final : public RandomGenerator {
 public:
  explicit ScriptedRng(std::vector<uint8_t> bytes, bool fail = false)
      : bytes_(std::move(bytes)), fail_(fail) {}
  bool fill(MutableByteView out) override {
    // The size is logged before the failure check, so a failing generator still shows which
    // request it refused.
    requests.push_back(out.size());
    // used_ only grows through successful copies, so the subtraction cannot wrap. A request larger
    // than what remains fails without consuming anything.
    if (fail_ || out.size() > bytes_.size() - used_) return false;
    std::copy_n(bytes_.begin() + used_, out.size(), out.begin());
    used_ += out.size();
    return true;
  }
  // Public so that tests can compare the sequence of request sizes against the recorded draw
  // patterns.
  std::vector<size_t> requests;

 private:
  std::vector<uint8_t> bytes_;
  size_t used_ = 0;
  bool fail_;
};

struct KeyPair {
  // Buffers come pre-sized to the exact lengths the functions require.
  std::vector<uint8_t> pk = std::vector<uint8_t>(kFrodoPublicKeySize);
  std::vector<uint8_t> sk = std::vector<uint8_t>(kFrodoSecretKeySize);
};

struct Encapsulation {
  std::vector<uint8_t> ct = std::vector<uint8_t>(kFrodoCiphertextSize);
  std::vector<uint8_t> ss = std::vector<uint8_t>(kFrodoSharedSecretSize);
};

// Failures are recorded with EXPECT and the buffers are returned anyway, so one bad case still
// lets the later checks run.
KeyPair keygen(RandomGenerator& rng) {
  KeyPair kp;
  EXPECT_TRUE(frodo_keygen(rng, kp.pk, kp.sk).has_value());
  return kp;
}

Encapsulation encapsulate(ByteView pk, RandomGenerator& rng) {
  Encapsulation e;
  EXPECT_TRUE(frodo_encapsulate(pk, rng, e.ct, e.ss).has_value());
  return e;
}

std::vector<uint8_t> decapsulate(ByteView sk, ByteView ct) {
  std::vector<uint8_t> ss(kFrodoSharedSecretSize);
  EXPECT_TRUE(frodo_decapsulate(sk, ct, ss).has_value());
  return ss;
}

std::vector<uint8_t> concat(const std::vector<std::vector<uint8_t>>& parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Every case: key generation from its bytes (fixed, or drawn from SeedRng), encapsulation
// with fixed mu || salt, decapsulation, and decapsulation of three ciphertexts with one bit
// flipped in C1, C2 and the salt, which must give the listed rejection secrets.
TEST(FrodoKem, MatchesVectorCases) {
  const json doc = load_vectors();
  for (const json& c : doc["cases"]) {
    SCOPED_TRACE(c["id"].get<std::string>());
    // s || seedSE || z is the order in which key generation splits its single draw.
    const auto keygen_bytes = concat({from_hex(c["s"]), from_hex(c["seedSE"]), from_hex(c["z"])});
    KeyPair kp;
    if (c.contains("frodo_seed")) {
      const auto seed = from_hex(c["frodo_seed"]);
      SeedRng rng(kFrodoKeygenDomain, std::span<const uint8_t, 32>(seed.data(), 32));
      kp = keygen(rng);
      // This checks the file itself: the listed s, seedSE and z must equal the recorded SeedRng
      // output. That ties the key hashes below to SeedRng.
      EXPECT_EQ(to_hex(keygen_bytes), c["seedrng_112"].get<std::string>());
    } else {
      ScriptedRng rng(keygen_bytes);
      kp = keygen(rng);
      // Request sizes must match the recorded draw pattern, so splitting or merging draws fails
      // here even when the keys match.
      EXPECT_EQ(rng.requests, c["liboqs_randombytes_draws"]["keygen"].get<std::vector<size_t>>());
    }
    // The first 32 bytes are compared in hex for a readable diff; the full key is compared through
    // its SHA-256.
    EXPECT_EQ(to_hex(ByteView(kp.pk).first(32)), c["pk_first32"].get<std::string>());
    EXPECT_EQ(sha256_hex(kp.pk), c["pk_sha256"].get<std::string>());
    EXPECT_EQ(sha256_hex(kp.sk), c["sk_sha256"].get<std::string>());

    ScriptedRng encaps_rng(concat({from_hex(c["mu"]), from_hex(c["salt"])}));
    const Encapsulation e = encapsulate(kp.pk, encaps_rng);
    // Encapsulation must also make its draws in the recorded sizes.
    EXPECT_EQ(encaps_rng.requests,
              c["liboqs_randombytes_draws"]["encaps"].get<std::vector<size_t>>());
    EXPECT_EQ(to_hex(ByteView(e.ct).first(32)), c["ct_first32"].get<std::string>());
    EXPECT_EQ(sha256_hex(e.ct), c["ct_sha256"].get<std::string>());
    EXPECT_EQ(to_hex(e.ss), c["ss"].get<std::string>());
    // Decapsulating the untouched ciphertext must give the secret that encapsulation returned.
    EXPECT_EQ(to_hex(decapsulate(kp.sk, e.ct)), c["ss"].get<std::string>());

    for (const json& r : c["implicit_rejection"]) {
      std::vector<uint8_t> ct = e.ct;
      // Flips one bit at the listed byte and bit position; for flip_bit = 3 the byte is XOR-ed
      // with 0x08.
      ct[r["flip_byte"].get<size_t>()] ^= static_cast<uint8_t>(1u << r["flip_bit"].get<int>());
      // Confirms the flip landed where the vector expects before the rejection secret is checked.
      EXPECT_EQ(sha256_hex(ct), r["ct_sha256"].get<std::string>());
      const auto ss = decapsulate(kp.sk, ct);
      // A rejection secret must differ from the honest one as well as match the listed value.
      EXPECT_NE(ss, e.ss);
      EXPECT_EQ(to_hex(ss), r["ss"].get<std::string>()) << "flipped byte " << r["flip_byte"];
    }
  }
}

TEST(FrodoKem, SeedRngKeygenRepeatsExactly) {
  // Only the first four bytes are set, and aggregate initialisation zeroes the remaining 28.
  const std::array<uint8_t, 32> seed = {7, 1, 2, 3};
  SeedRng first_rng(kFrodoKeygenDomain, seed);
  SeedRng second_rng(kFrodoKeygenDomain, seed);
  const KeyPair first = keygen(first_rng);
  const KeyPair second = keygen(second_rng);
  EXPECT_EQ(first.pk, second.pk);
  EXPECT_EQ(first.sk, second.sk);
  // These pin SeedRng's state after one key generation, so a change in how much key generation
  // draws shows up here.
  EXPECT_EQ(first_rng.counter(), 3u);
  EXPECT_EQ(first_rng.position(), 16u);
}

// A wrong size is refused before the generator is asked or an output written.
TEST(FrodoKem, RefusesWrongSizes) {
  // Fields that a function does not take are left 0 and ignored.
  struct Sizes {
    size_t pk, sk, ct, ss;
    const char* detail;
  };
  const size_t P = kFrodoPublicKeySize, S = kFrodoSecretKeySize, C = kFrodoCiphertextSize,
               K = kFrodoSharedSecretSize;
  const Sizes keygen_cases[] = {{P - 1, S, 0, 0, "FrodoKEM public key buffer"},
                                {P, S + 1, 0, 0, "FrodoKEM secret key buffer"}};
  for (const Sizes& t : keygen_cases) {
    // Outputs are filled with 0xaa so that any write shows up in the count below.
    std::vector<uint8_t> pk(t.pk, 0xaa), sk(t.sk, 0xaa);
    ScriptedRng rng{std::vector<uint8_t>(kFrodoKeygenRandomSize)};
    const auto r = frodo_keygen(rng, pk, sk);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CryptoError::malformed(t.detail));
    EXPECT_TRUE(rng.requests.empty());
    // The count of 0xaa bytes equals the total size only if neither buffer was written.
    EXPECT_EQ(std::count(pk.begin(), pk.end(), 0xaa) + std::count(sk.begin(), sk.end(), 0xaa),
              static_cast<long>(t.pk + t.sk));
  }

  // Includes an empty public key, which must be refused like any other wrong size.
  const Sizes encaps_cases[] = {{P + 1, 0, C, K, "FrodoKEM public key"},
                                {0, 0, C, K, "FrodoKEM public key"},
                                {P, 0, C - 1, K, "FrodoKEM ciphertext buffer"},
                                {P, 0, C, K + 1, "FrodoKEM shared secret buffer"}};
  for (const Sizes& t : encaps_cases) {
    std::vector<uint8_t> pk(t.pk), ct(t.ct, 0xaa), ss(t.ss, 0xaa);
    ScriptedRng rng{std::vector<uint8_t>(kFrodoEncapsRandomSize)};
    const auto r = frodo_encapsulate(pk, rng, ct, ss);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CryptoError::malformed(t.detail));
    EXPECT_TRUE(rng.requests.empty());
    EXPECT_EQ(std::count(ct.begin(), ct.end(), 0xaa) + std::count(ss.begin(), ss.end(), 0xaa),
              static_cast<long>(t.ct + t.ss));
  }

  // Decapsulation takes no generator, so only the untouched shared secret buffer is checked.
  const Sizes decaps_cases[] = {{0, S - 1, C, K, "FrodoKEM secret key"},
                                {0, S, C + 1, K, "FrodoKEM ciphertext"},
                                {0, S, 0, K, "FrodoKEM ciphertext"},
                                {0, S, C, K - 1, "FrodoKEM shared secret buffer"}};
  for (const Sizes& t : decaps_cases) {
    std::vector<uint8_t> sk(t.sk), ct(t.ct), ss(t.ss, 0xaa);
    const auto r = frodo_decapsulate(sk, ct, ss);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CryptoError::malformed(t.detail));
    EXPECT_EQ(std::count(ss.begin(), ss.end(), 0xaa), static_cast<long>(t.ss));
  }
}

TEST(FrodoKem, GeneratorFailureIsRngFailure) {
  KeyPair kp;
  // A generator made with fail = true refuses every request but still logs it. The single logged
  // request of kFrodoKeygenRandomSize shows exactly one draw was attempted.
  ScriptedRng failing_keygen({}, /*fail=*/true);
  EXPECT_EQ(frodo_keygen(failing_keygen, kp.pk, kp.sk).error(), CryptoError::rng_failure());
  EXPECT_EQ(failing_keygen.requests, std::vector<size_t>{kFrodoKeygenRandomSize});

  // A valid key pair from kFrodoKeygenRandomSize bytes of value 3, needed so that encapsulation
  // gets past its size checks to its draw.
  ScriptedRng keygen_rng(std::vector<uint8_t>(kFrodoKeygenRandomSize, 3));
  kp = keygen(keygen_rng);
  Encapsulation e;
  ScriptedRng failing_encaps({}, /*fail=*/true);
  EXPECT_EQ(frodo_encapsulate(kp.pk, failing_encaps, e.ct, e.ss).error(),
            CryptoError::rng_failure());
  EXPECT_EQ(failing_encaps.requests, std::vector<size_t>{kFrodoEncapsRandomSize});
}

// The known-answer file layout: per record the lines count, seed, pk, sk, ct, ss in
// upper-case hex, records separated by one blank line. The master generator gives each
// record's seed; the record's own generator feeds key generation and encapsulation.
std::string known_answer_text(int records) {
  // The master generator is seeded from a 48-byte entropy string in nist-drbg.json.
  const auto doc = json::parse(std::ifstream(std::string(vova::testing::kCryptoTestData) + "/nist-drbg.json"));
  const auto entropy = from_hex(doc["entropy"]);
  NistKatDrbg master(std::span<const uint8_t, 48>(entropy.data(), 48));
  std::string text;
  for (int count = 0; count < records; ++count) {
    std::array<uint8_t, NistKatDrbg::kSeedSize> seed;
    // Each record's seed comes from the master generator in turn, so every record depends on all
    // earlier draws.
    EXPECT_TRUE(master.fill(seed));
    // One generator per record serves key generation and then encapsulation. Swapping those two
    // calls would change the bytes each one receives.
    NistKatDrbg rng(seed);
    const KeyPair kp = keygen(rng);
    const Encapsulation e = encapsulate(kp.pk, rng);
    // Every record must also round-trip through decapsulation.
    EXPECT_EQ(decapsulate(kp.sk, e.ct), e.ss) << "record " << count;
    // A blank line goes before every record except the first, giving exactly one separator between
    // records.
    if (count > 0) text += "\n";
    text += "count = " + std::to_string(count) + "\n";
    text += "seed = " + to_upper_hex(seed) + "\n";
    text += "pk = " + to_upper_hex(kp.pk) + "\n";
    text += "sk = " + to_upper_hex(kp.sk) + "\n";
    text += "ct = " + to_upper_hex(e.ct) + "\n";
    text += "ss = " + to_upper_hex(e.ss) + "\n";
  }
  return text;
}

TEST(FrodoKem, KnownAnswerFirstRecord) {
  // Only a SHA-256 of the text is compared, not the text itself.
  EXPECT_EQ(sha256_hex(as_bytes(known_answer_text(1))), load_vectors()["kat_hashes"]["single"].get<std::string>());
}

TEST(FrodoKem, KnownAnswerAllRecords) {
  // Each call starts a fresh master generator, so this text begins with the same record that
  // KnownAnswerFirstRecord hashes.
  EXPECT_EQ(sha256_hex(as_bytes(known_answer_text(100))), load_vectors()["kat_hashes"]["all"].get<std::string>());
}

}  // namespace
}  // namespace vova::pq::frodo_kem_test
