/*
 * Checks ML-KEM keygen, encapsulation and decapsulation against JSON vector files (project
 * vectors, an ACVP subset, Wycheproof subsets and full Wycheproof files) and against properties:
 * round trips, implicit rejection of altered ciphertexts, the key check on coefficients at or
 * above q, and refused lengths. Each fixture derives from OnEachBuild, whose SetUp pins the kernel
 * build named by the test parameter for the test's lifetime and skips the test when the processor
 * lacks that build. Parameters pair a file or level with each value of kMlKemBuilds. Small helpers
 * wrap the API calls, recording a failed call while still returning a buffer to compare.
 */
#include "pq/ml_kem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "pq/ml_kem_kernels.h"
#include "vova/crypto/keccak.h"
#include "vova/testing/hex.h"
#include "vova/testing/build_paths.h"

// A namespace of its own: the helpers of each algorithm's tests share names.
namespace vova::pq::ml_kem_test {
namespace {

using ml_kem_internal::MlKemBuild;
using nlohmann::json;

// Every test here runs once on each build of the polynomial kernels, pinned for the test;
// a build this processor lacks is skipped.
MlKemBuild build_of(MlKemBuild build) { return build; }
// With both overloads, OnEachBuild takes either a bare MlKemBuild or a tuple whose second element
// is the build.
template <typename T>
MlKemBuild build_of(const std::tuple<T, MlKemBuild>& param) {
  return std::get<1>(param);
}

template <typename Param>
class OnEachBuild : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    // ml_kem_build gives null for a build this processor cannot run.
    const auto* kernels = ml_kem_internal::ml_kem_build(build_of(this->GetParam()));
    if (kernels == nullptr) GTEST_SKIP() << "build not available on this processor";
    // Constructed only when the build exists; the optional is destroyed with the fixture, which
    // ends the pin when the test ends.
    pinned_.emplace(*kernels);
    // Confirms that the dispatcher used by the library now returns the pinned build.
    ASSERT_EQ(&ml_kem_internal::ml_kem_kernels(), kernels);
  }

 private:
  std::optional<ml_kem_internal::ScopedMlKemKernels> pinned_;
};

std::string build_name(MlKemBuild build) {
  switch (build) {
    case MlKemBuild::kPortable:
      return "Portable";
    case MlKemBuild::kAvx2:
      return "Avx2";
    case MlKemBuild::kAvx512:
      return "Avx512";
  }
  // Reached only for a value outside the listed enumerators; it keeps a return on every path.
  return "Unknown";
}

// Shared by all three parameterised suites, so each runs on every build.
const auto kBuilds = ::testing::ValuesIn(ml_kem_internal::kMlKemBuilds);

// Paths are relative to the crypto test-data directory; an unopened file records a failure before
// parsing is attempted.
json load(const std::string& relative) {
  const std::string path = std::string(vova::testing::kCryptoTestData) + "/" + relative;
  std::ifstream in(path);
  if (!in) ADD_FAILURE() << "cannot open " << path;
  return json::parse(in);
}

// Vector files give hex as JSON strings.
Bytes unhex(const json& value) { return testing::from_hex(value.get<std::string>()); }
std::string hex(ByteView bytes) { return testing::to_hex(bytes); }
using testing::sha256_hex;

// Expected hex from the files is lowercased before it is compared with hex(), so the files may use
// either case.
std::string lower(const json& value) {
  std::string s = value.get<std::string>();
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An unknown name records a failure and falls back to ML-KEM-768 so that the loop can go on.
MlKemLevel level_of(const std::string& name) {
  if (name == "ML-KEM-768") return MlKemLevel::k768;
  if (name == "ML-KEM-1024") return MlKemLevel::k1024;
  ADD_FAILURE() << "unknown parameter set " << name;
  return MlKemLevel::k768;
}

const char* kLevels[] = {"ML-KEM-768", "ML-KEM-1024"};

struct KeyPair {
  Bytes ek, dk;
};

// Buffers are sized from the level, so a failed call still returns vectors of the right length and
// later comparisons fail instead of crashing.
KeyPair keygen(MlKemLevel level, ByteView d, ByteView z) {
  KeyPair kp{Bytes(ml_kem_encapsulation_key_size(level)), Bytes(ml_kem_decapsulation_key_size(level))};
  auto r = ml_kem_keygen(level, d, z, kp.ek, kp.dk);
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return kp;
}

Bytes decaps(MlKemLevel level, ByteView dk, ByteView ct) {
  Bytes ss(32);
  auto r = ml_kem_decapsulate(level, dk, ct, ss);
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return ss;
}

// Decapsulates with keys derived from d and z rather than from an expanded dk.
Bytes decaps_seed(MlKemLevel level, ByteView d, ByteView z, ByteView ct) {
  Bytes ss(32);
  auto r = ml_kem_decapsulate_from_seed(level, d, z, ct, ss);
  EXPECT_TRUE(r.has_value()) << r.error().message();
  return ss;
}

// J(z || c), the implicit-rejection key.
Bytes rejection_key(ByteView z, ByteView ct) {
  Bytes in(z.begin(), z.end());
  in.insert(in.end(), ct.begin(), ct.end());
  Bytes out(32);
  shake256(in, out);
  return out;
}

class MlKem : public OnEachBuild<MlKemBuild> {};

// ---------------------------------------------------------------------------------------
// ml-kem.json: two implementations agreeing on keygen, encaps, decaps, rejection, bad ek.

TEST_P(MlKem, ProjectVectors) {
  // The file maps each level name to its cases and invalid_ek entries.
  const json doc = load("pq/ml-kem.json");
  int cases = 0;
  for (const char* name : kLevels) {
    SCOPED_TRACE(name);
    const MlKemLevel level = level_of(name);
    const json& set = doc["sets"][name];
    for (const json& c : set["cases"]) {
      SCOPED_TRACE(c["id"].get<std::string>());
      const Bytes d = unhex(c["d"]), z = unhex(c["z"]), m = unhex(c["m"]);
      const KeyPair kp = keygen(level, d, z);
      EXPECT_EQ(hex(kp.ek), lower(c["ek"]));
      EXPECT_EQ(sha256_hex(kp.ek), lower(c["ek_sha256"]));
      EXPECT_EQ(kp.dk.size(), c["dk_len"].get<size_t>());
      EXPECT_EQ(sha256_hex(kp.dk), lower(c["dk_sha256"]));

      // Deriving ek alone from the seed must give the same bytes as full keygen.
      Bytes ek_only(kp.ek.size());
      ASSERT_TRUE(ml_kem_encapsulation_key_from_seed(level, d, z, ek_only).has_value());
      EXPECT_EQ(ek_only, kp.ek);

      Bytes ct(ml_kem_ciphertext_size(level)), ss(32);
      ASSERT_TRUE(ml_kem_encapsulate(level, kp.ek, m, ct, ss).has_value());
      EXPECT_EQ(hex(ct), lower(c["c"]));
      EXPECT_EQ(sha256_hex(ct), lower(c["c_sha256"]));
      EXPECT_EQ(hex(ss), lower(c["K"]));
      // Both decapsulation entry points must recover the encapsulated key.
      EXPECT_EQ(hex(decaps(level, kp.dk, ct)), lower(c["K"]));
      EXPECT_EQ(hex(decaps_seed(level, d, z, ct)), lower(c["K"]));

      for (const json& rej : c["implicit_rejection"]) {
        Bytes bad = ct;
        // Flips bit flip_bit of byte flip_byte, and the hash check confirms that the altered
        // ciphertext is the one the vector describes.
        bad[rej["flip_byte"].get<size_t>()] ^= static_cast<uint8_t>(1u << rej["flip_bit"].get<int>());
        EXPECT_EQ(sha256_hex(bad), lower(rej["c_sha256"]));
        EXPECT_EQ(hex(decaps(level, kp.dk, bad)), lower(rej["K"]));
        EXPECT_EQ(hex(decaps_seed(level, d, z, bad)), lower(rej["K"]));
        // Recomputing J(z || c') here shows that the expected K is exactly the rejection key.
        EXPECT_EQ(hex(rejection_key(z, bad)), lower(rej["K"]));
      }
      ++cases;
    }
    for (const json& inv : set["invalid_ek"]) {
      // The first case's ek with bytes 0..1 replaced.
      Bytes ek = unhex(set["cases"][0]["ek"]);
      const Bytes head = unhex(inv["byte0"]);
      std::copy(head.begin(), head.end(), ek.begin());
      EXPECT_EQ(sha256_hex(ek), lower(inv["ek_sha256"]));
      auto checked = ml_kem_check_encapsulation_key(level, ek);
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), CryptoError::malformed("ML-KEM encapsulation key invalid"));
      Bytes ct(ml_kem_ciphertext_size(level)), ss(32), m(32, 0x42);
      // Encapsulation must refuse the key that the check rejects.
      EXPECT_FALSE(ml_kem_encapsulate(level, ek, m, ct, ss).has_value());
      ++cases;
    }
  }
  // The exact total over both levels counts valid cases plus invalid_ek entries and catches a file
  // that lost entries.
  EXPECT_EQ(cases, 6);
}

// ---------------------------------------------------------------------------------------
// NIST ACVP subset: keyGen, encapsulation, decapsulation with the expanded dk.

TEST_P(MlKem, AcvpKeyGen) {
  const json doc = load("pq/ml-kem-acvp-subset.json");
  int cases = 0;
  for (const char* name : kLevels) {
    const MlKemLevel level = level_of(name);
    for (const json& t : doc["sets"][name]["keyGen"]) {
      SCOPED_TRACE(std::string(name) + " tcId " + std::to_string(t["tcId"].get<int>()));
      const KeyPair kp = keygen(level, unhex(t["d"]), unhex(t["z"]));
      EXPECT_EQ(hex(kp.ek), lower(t["ek"]));
      EXPECT_EQ(sha256_hex(kp.dk), lower(t["dk_sha256"]));
      ++cases;
    }
  }
  // At least one case per set and level, so an empty subset fails.
  EXPECT_GE(cases, 4);
}

TEST_P(MlKem, AcvpEncapsulation) {
  const json doc = load("pq/ml-kem-acvp-subset.json");
  int cases = 0;
  for (const char* name : kLevels) {
    const MlKemLevel level = level_of(name);
    for (const json& t : doc["sets"][name]["encapsulation"]) {
      SCOPED_TRACE(std::string(name) + " tcId " + std::to_string(t["tcId"].get<int>()));
      Bytes ct(ml_kem_ciphertext_size(level)), ss(32);
      ASSERT_TRUE(ml_kem_encapsulate(level, unhex(t["ek"]), unhex(t["m"]), ct, ss).has_value());
      EXPECT_EQ(hex(ct), lower(t["c"]));
      EXPECT_EQ(hex(ss), lower(t["k"]));
      ++cases;
    }
  }
  EXPECT_GE(cases, 4);
}

TEST_P(MlKem, AcvpDecapsulationWithExpandedKey) {
  const json doc = load("pq/ml-kem-acvp-subset.json");
  int cases = 0;
  for (const char* name : kLevels) {
    const MlKemLevel level = level_of(name);
    const json& set = doc["sets"][name]["decapsulation"];
    const Bytes dk = unhex(set["dk"]);
    ASSERT_EQ(dk.size(), ml_kem_decapsulation_key_size(level));
    // The expanded dk ends with ek and then 64 further bytes; for ML-KEM-768, 2400 − 1184 − 64 =
    // 1152 is where ek starts.
    const size_t ek_at = dk.size() - ml_kem_encapsulation_key_size(level) - 64;
    EXPECT_EQ(sha256_hex(ByteView(dk).subspan(ek_at, ml_kem_encapsulation_key_size(level))),
              lower(set["ek_sha256"]));
    for (const json& t : set["tests"]) {
      SCOPED_TRACE(std::string(name) + " tcId " + std::to_string(t["tcId"].get<int>()));
      EXPECT_EQ(hex(decaps(level, dk, unhex(t["c"]))), lower(t["k"]));
      ++cases;
    }
  }
  EXPECT_GE(cases, 4);
}

// ---------------------------------------------------------------------------------------
// Wycheproof subset: decapsulation from seeds, modulus-overflow keys.

TEST_P(MlKem, WycheproofSubset) {
  const json doc = load("pq/ml-kem-wycheproof-subset.json");
  int cases = 0;
  for (const char* name : kLevels) {
    const MlKemLevel level = level_of(name);
    const json& set = doc["sets"][name];
    for (const json& t : set["decaps_from_seed"]) {
      SCOPED_TRACE(std::string(name) + " tcId " + std::to_string(t["tcId"].get<int>()));
      const Bytes seed = unhex(t["seed"]);
      ASSERT_EQ(seed.size(), 64u);
      // A 64-byte seed splits into d (first 32 bytes) and z (last 32 bytes).
      const ByteView d = ByteView(seed).first(32), z = ByteView(seed).subspan(32);
      const KeyPair kp = keygen(level, d, z);
      EXPECT_EQ(sha256_hex(kp.ek), lower(t["ek_sha256"]));
      const Bytes ct = unhex(t["c"]);
      EXPECT_EQ(hex(decaps_seed(level, d, z, ct)), lower(t["K"]));
      EXPECT_EQ(hex(decaps(level, kp.dk, ct)), lower(t["K"]));
      ++cases;
    }
    // Keys with a bad coefficient must fail the check and encapsulation, both with the same error
    // text.
    for (const json& t : set["encaps_invalid_ek"]) {
      SCOPED_TRACE(std::string(name) + " tcId " + std::to_string(t["tcId"].get<int>()));
      const Bytes ek = unhex(t["ek"]);
      auto checked = ml_kem_check_encapsulation_key(level, ek);
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), CryptoError::malformed("ML-KEM encapsulation key invalid"));
      Bytes ct(ml_kem_ciphertext_size(level)), ss(32);
      EXPECT_FALSE(ml_kem_encapsulate(level, ek, unhex(t["m"]), ct, ss).has_value());
      ++cases;
    }
  }
  EXPECT_EQ(cases, 6);
}

// ---------------------------------------------------------------------------------------
// Full Wycheproof files.

struct WycheproofFile {
  const char* file;
  MlKemLevel level;
};

class MlKemWycheproof : public OnEachBuild<std::tuple<WycheproofFile, MlKemBuild>> {
 protected:
  const WycheproofFile& file() const { return std::get<0>(GetParam()); }
};

std::string tc(const json& t) { return "tcId " + std::to_string(t["tcId"].get<int>()); }

// mlkem_*_test.json: seed (d || z) and ciphertext; valid cases give K, invalid ones have a
// seed or a ciphertext of the wrong length and must be refused.
TEST_P(MlKemWycheproof, Decapsulation) {
  const MlKemLevel level = file().level;
  const json doc = load(std::string("wycheproof/") + file().file + "_test.json");
  int valid = 0, invalid = 0;
  for (const json& group : doc["testGroups"]) {
    for (const json& t : group["tests"]) {
      SCOPED_TRACE(tc(t));
      const Bytes seed = unhex(t["seed"]);
      const Bytes ct = unhex(t["c"]);
      // Split so that any seed other than 64 bytes gives a d or a z of the wrong length.
      const size_t d_len = std::min<size_t>(32, seed.size());
      const ByteView d = ByteView(seed).first(d_len), z = ByteView(seed).subspan(d_len);
      Bytes ss(32);
      auto r = ml_kem_decapsulate_from_seed(level, d, z, ct, ss);
      // Any result other than "valid" must be "invalid", or the test stops.
      if (t["result"].get<std::string>() == "valid") {
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_EQ(hex(ss), lower(t["K"]));
        const KeyPair kp = keygen(level, d, z);
        EXPECT_EQ(hex(kp.ek), lower(t["ek"]));
        EXPECT_EQ(hex(decaps(level, kp.dk, ct)), lower(t["K"]));
        ++valid;
      } else {
        ASSERT_EQ(t["result"].get<std::string>(), "invalid");
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), CryptoErrorKind::Malformed);
        // With a well-formed seed, the ciphertext is the only input left that can be wrong.
        if (seed.size() == 64) {
          EXPECT_EQ(r.error(), CryptoError::malformed("ML-KEM ciphertext"));
          // The expanded-key entry point refuses the same ciphertext.
          const KeyPair kp = keygen(level, d, z);
          EXPECT_FALSE(ml_kem_decapsulate(level, kp.dk, ct, ss).has_value());
        } else {
          EXPECT_EQ(r.error(), CryptoError::malformed("ML-KEM seed length"));
        }
        ++invalid;
      }
    }
  }
  // Matching numberOfTests shows no test was skipped, and the lower bounds catch a truncated file.
  EXPECT_EQ(valid + invalid, doc["numberOfTests"].get<int>());
  EXPECT_GT(valid, 100);
  EXPECT_GT(invalid, 30);
}

// mlkem_*_encaps_test.json: ek and m; valid cases give c and K, invalid ones have a key of
// the wrong length or a coefficient >= q and must be refused.
TEST_P(MlKemWycheproof, Encapsulation) {
  const MlKemLevel level = file().level;
  const json doc = load(std::string("wycheproof/") + file().file + "_encaps_test.json");
  int valid = 0, invalid = 0, overflow = 0;
  for (const json& group : doc["testGroups"]) {
    for (const json& t : group["tests"]) {
      SCOPED_TRACE(tc(t));
      const Bytes ek = unhex(t["ek"]);
      const Bytes m = unhex(t["m"]);
      Bytes ct(ml_kem_ciphertext_size(level)), ss(32);
      auto r = ml_kem_encapsulate(level, ek, m, ct, ss);
      // Checking the same key gives a verdict to compare with encapsulation's.
      auto checked = ml_kem_check_encapsulation_key(level, ek);
      if (t["result"].get<std::string>() == "valid") {
        ASSERT_TRUE(r.has_value()) << r.error().message();
        EXPECT_TRUE(checked.has_value());
        EXPECT_EQ(hex(ct), lower(t["c"]));
        EXPECT_EQ(hex(ss), lower(t["K"]));
        ++valid;
      } else {
        ASSERT_EQ(t["result"].get<std::string>(), "invalid");
        ASSERT_FALSE(r.has_value());
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(r.error(), checked.error());
        // A key of the right length can only be invalid through a coefficient at or above q, so it
        // is counted as an overflow case.
        if (ek.size() == ml_kem_encapsulation_key_size(level)) {
          EXPECT_EQ(r.error(), CryptoError::malformed("ML-KEM encapsulation key invalid"));
          ++overflow;
        } else {
          EXPECT_EQ(r.error(), CryptoError::malformed("ML-KEM key length"));
        }
        ++invalid;
      }
    }
  }
  EXPECT_EQ(valid + invalid, doc["numberOfTests"].get<int>());
  EXPECT_GT(valid, 100);
  EXPECT_GT(overflow, 100);
}

// mlkem_*_keygen_seed_test.json: seed (d || z) gives ek and the expanded dk.
TEST_P(MlKemWycheproof, KeyGenFromSeed) {
  const MlKemLevel level = file().level;
  const json doc = load(std::string("wycheproof/") + file().file + "_keygen_seed_test.json");
  int cases = 0;
  for (const json& group : doc["testGroups"]) {
    for (const json& t : group["tests"]) {
      SCOPED_TRACE(tc(t));
      // This file holds only valid cases.
      ASSERT_EQ(t["result"].get<std::string>(), "valid");
      const Bytes seed = unhex(t["seed"]);
      ASSERT_EQ(seed.size(), 64u);
      const KeyPair kp = keygen(level, ByteView(seed).first(32), ByteView(seed).subspan(32));
      EXPECT_EQ(hex(kp.ek), lower(t["ek"]));
      EXPECT_EQ(hex(kp.dk), lower(t["dk"]));
      ++cases;
    }
  }
  EXPECT_EQ(cases, doc["numberOfTests"].get<int>());
}

// Each file runs on each build, with names such as mlkem_768_Avx2.
INSTANTIATE_TEST_SUITE_P(Files, MlKemWycheproof,
                         ::testing::Combine(
                             ::testing::Values(WycheproofFile{"mlkem_768", MlKemLevel::k768},
                                               WycheproofFile{"mlkem_1024", MlKemLevel::k1024}),
                             kBuilds),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param).file) + "_" +
                                  build_name(std::get<1>(param_info.param));
                         });

// ---------------------------------------------------------------------------------------
// Properties.

class MlKemLevels : public OnEachBuild<std::tuple<MlKemLevel, MlKemBuild>> {
 protected:
  MlKemLevel param_level() const { return std::get<0>(GetParam()); }
};

// Deterministic bytes (i·167 + seed·31 + 5) mod 256; n = 2 and seed 1 give 36 and 203.
Bytes pattern(size_t n, uint8_t seed) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 167 + seed * 31 + 5);
  return v;
}

// Every key generated from seeds round-trips through encapsulation and both decapsulations.
TEST_P(MlKemLevels, RoundTrip) {
  const MlKemLevel level = param_level();
  for (int i = 0; i < 50; ++i) {
    Bytes seed(64);
    // Each iteration's 64-byte seed is SHAKE256 of eight pattern bytes, and the message is
    // SHAKE128 of that seed.
    shake256(pattern(8, static_cast<uint8_t>(i)), seed);
    const ByteView d = ByteView(seed).first(32), z = ByteView(seed).subspan(32);
    const KeyPair kp = keygen(level, d, z);
    ASSERT_TRUE(ml_kem_check_encapsulation_key(level, kp.ek).has_value());
    Bytes m(32), ct(ml_kem_ciphertext_size(level)), ss(32);
    shake128(seed, m);
    ASSERT_TRUE(ml_kem_encapsulate(level, kp.ek, m, ct, ss).has_value());
    EXPECT_EQ(decaps(level, kp.dk, ct), ss) << i;
    EXPECT_EQ(decaps_seed(level, d, z, ct), ss) << i;
  }
}

// A flipped ciphertext bit gives another key, J(z || c'), without an error.
TEST_P(MlKemLevels, FlippedCiphertextBitGivesTheRejectionKey) {
  const MlKemLevel level = param_level();
  const Bytes d = pattern(32, 1), z = pattern(32, 2), m = pattern(32, 3);
  const KeyPair kp = keygen(level, d, z);
  Bytes ct(ml_kem_ciphertext_size(level)), ss(32);
  ASSERT_TRUE(ml_kem_encapsulate(level, kp.ek, m, ct, ss).has_value());
  // 97 ≡ 1 (mod 8), so successive flips step through every bit position within a byte; for a
  // 1088-byte ciphertext that is 90 flips, the last at bit 8633.
  for (size_t bit = 0; bit < ct.size() * 8; bit += 97) {
    Bytes bad = ct;
    bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    Bytes got(32);
    ASSERT_TRUE(ml_kem_decapsulate_from_seed(level, d, z, bad, got).has_value()) << bit;
    // The altered ciphertext must give a key different from the original, without any error.
    EXPECT_NE(got, ss) << bit;
    EXPECT_EQ(got, rejection_key(z, bad)) << bit;
    EXPECT_EQ(decaps(level, kp.dk, bad), got) << bit;
  }
  // The last bit too.
  Bytes bad = ct;
  // Bit 8703 is not a multiple of 97, so the loop never flips it.
  bad.back() ^= 0x80;
  EXPECT_EQ(decaps_seed(level, d, z, bad), rejection_key(z, bad));
}

// A coefficient of t̂ at 3329 or more fails the key check and encapsulation; 3328 passes.
TEST_P(MlKemLevels, CoefficientAtLeastQFailsTheKeyCheck) {
  const MlKemLevel level = param_level();
  const KeyPair kp = keygen(level, pattern(32, 4), pattern(32, 5));
  // ek is t̂ in 12-bit form, two coefficients per 3 bytes, followed by 32 bytes of ρ: (1184 − 32)
  // / 3 · 2 = 768 coefficients for ML-KEM-768.
  const size_t coefficients = (kp.ek.size() - 32) / 3 * 2;
  auto set_coefficient = [](Bytes& ek, size_t i, uint16_t value) {
    // Coefficient pair i/2 shares 3 bytes; an even i holds its low 8 bits in p[0] and high 4 in
    // p[1]'s low nibble, an odd i holds its low 4 bits in p[1]'s high nibble and high 8 in p[2].
    // For example, 3329 = 0xD01 at an even i sets p[0] = 0x01 and p[1]'s low nibble to 0xD.
    uint8_t* p = ek.data() + i / 2 * 3;
    if (i % 2 == 0) {
      p[0] = static_cast<uint8_t>(value);
      p[1] = static_cast<uint8_t>((p[1] & 0xf0) | (value >> 8));
    } else {
      p[1] = static_cast<uint8_t>((p[1] & 0x0f) | ((value & 0xf) << 4));
      p[2] = static_cast<uint8_t>(value >> 4);
    }
  };
  Bytes m(32, 7), ct(ml_kem_ciphertext_size(level)), ss(32);
  // Covers the first two coefficients, the end of the first polynomial and the start of the
  // second, a middle one and the last two.
  for (size_t i : {size_t{0}, size_t{1}, size_t{255}, size_t{256}, coefficients / 2 + 1,
                   coefficients - 2, coefficients - 1}) {
    for (uint16_t value : {uint16_t{3329}, uint16_t{3330}, uint16_t{4000}, uint16_t{4095}}) {
      Bytes ek = kp.ek;
      set_coefficient(ek, i, value);
      auto checked = ml_kem_check_encapsulation_key(level, ek);
      ASSERT_FALSE(checked.has_value()) << i << " " << value;
      EXPECT_EQ(checked.error(), CryptoError::malformed("ML-KEM encapsulation key invalid"));
      EXPECT_FALSE(ml_kem_encapsulate(level, ek, m, ct, ss).has_value()) << i << " " << value;
    }
    // 0 and 3328 are the bounds of the accepted range [0, q).
    for (uint16_t value : {uint16_t{0}, uint16_t{3328}}) {
      Bytes ek = kp.ek;
      set_coefficient(ek, i, value);
      EXPECT_TRUE(ml_kem_check_encapsulation_key(level, ek).has_value()) << i << " " << value;
    }
  }
  // ρ is not checked: any 32 bytes are accepted.
  Bytes ek = kp.ek;
  // ρ is the last 32 bytes of ek.
  std::fill(ek.end() - 32, ek.end(), 0xff);
  EXPECT_TRUE(ml_kem_check_encapsulation_key(level, ek).has_value());
}

TEST_P(MlKemLevels, WrongLengthsAreRefused) {
  const MlKemLevel level = param_level();
  const size_t ek_size = ml_kem_encapsulation_key_size(level);
  const size_t dk_size = ml_kem_decapsulation_key_size(level);
  const size_t ct_size = ml_kem_ciphertext_size(level);
  const Bytes d = pattern(32, 6), z = pattern(32, 7);
  const KeyPair kp = keygen(level, d, z);
  Bytes ek(ek_size), dk(dk_size), ct(ct_size), ss(32);
  const Bytes m(32, 1);
  const auto malformed = [](const char* text) { return CryptoError::malformed(text); };

  // Each input or output below is one byte short or long, and each must give its named malformed
  // error.
  EXPECT_EQ(ml_kem_keygen(level, pattern(31, 0), z, ek, dk).error(), malformed("ML-KEM seed length"));
  EXPECT_EQ(ml_kem_keygen(level, d, pattern(33, 0), ek, dk).error(), malformed("ML-KEM seed length"));
  EXPECT_EQ(ml_kem_keygen(level, d, z, MutableByteView(ek).first(ek_size - 1), dk).error(),
            malformed("ML-KEM output length"));
  EXPECT_EQ(ml_kem_keygen(level, d, z, ek, MutableByteView(dk).first(dk_size - 1)).error(),
            malformed("ML-KEM output length"));

  EXPECT_EQ(ml_kem_check_encapsulation_key(level, ByteView(kp.ek).first(ek_size - 1)).error(),
            malformed("ML-KEM key length"));
  EXPECT_EQ(ml_kem_encapsulate(level, kp.ek, ByteView(m).first(31), ct, ss).error(),
            malformed("ML-KEM message length"));
  EXPECT_EQ(ml_kem_encapsulate(level, kp.ek, m, MutableByteView(ct).first(ct_size - 1), ss).error(),
            malformed("ML-KEM output length"));

  ASSERT_TRUE(ml_kem_encapsulate(level, kp.ek, m, ct, ss).has_value());
  Bytes longer = ct;
  // A ciphertext one byte too long is refused like one byte too short.
  longer.push_back(0);
  EXPECT_EQ(ml_kem_decapsulate(level, kp.dk, longer, ss).error(), malformed("ML-KEM ciphertext"));
  EXPECT_EQ(ml_kem_decapsulate(level, kp.dk, ByteView(ct).first(ct_size - 1), ss).error(),
            malformed("ML-KEM ciphertext"));
  EXPECT_EQ(ml_kem_decapsulate(level, ByteView(kp.dk).first(dk_size - 1), ct, ss).error(),
            malformed("ML-KEM decapsulation key length"));
  EXPECT_EQ(ml_kem_decapsulate_from_seed(level, d, z, longer, ss).error(),
            malformed("ML-KEM ciphertext"));
  EXPECT_EQ(ml_kem_decapsulate_from_seed(level, d, ByteView(z).first(31), ct, ss).error(),
            malformed("ML-KEM seed length"));
  EXPECT_EQ(ml_kem_decapsulate_from_seed(level, d, z, ct, MutableByteView(ss).first(31)).error(),
            malformed("ML-KEM output length"));

  // The other level's sizes are refused as well.
  const MlKemLevel other = level == MlKemLevel::k768 ? MlKemLevel::k1024 : MlKemLevel::k768;
  // Keys of ML-KEM-768 size are refused for ML-KEM-1024 and the other way round.
  EXPECT_FALSE(ml_kem_check_encapsulation_key(other, kp.ek).has_value());
  EXPECT_FALSE(ml_kem_decapsulate(other, kp.dk, ct, ss).has_value());
}

// Names such as MlKem1024_Portable combine the level and the build.
INSTANTIATE_TEST_SUITE_P(Levels, MlKemLevels,
                         ::testing::Combine(::testing::Values(MlKemLevel::k768,
                                                              MlKemLevel::k1024),
                                            kBuilds),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param) == MlKemLevel::k768
                                                  ? "MlKem768_"
                                                  : "MlKem1024_") +
                                  build_name(std::get<1>(param_info.param));
                         });

// The suite without a level runs once per build.
INSTANTIATE_TEST_SUITE_P(Builds, MlKem, kBuilds,
                         [](const auto& param_info) { return build_name(param_info.param); });

}  // namespace
}  // namespace vova::pq::ml_kem_test
