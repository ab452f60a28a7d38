/*
 * Checks ML-DSA key generation, signing and verification against JSON vector files: published keys
 * and signatures, an ACVP subset and Wycheproof sets. It also checks decompose for every residue
 * and runs hand-built negative cases. Each parameterised test runs under one pairing of level,
 * hashing mode and kernel build. The fixture pins the sampling mode in a member initialiser and
 * the kernel table in SetUp, and both are restored when the fixture is destroyed. Helpers report
 * failures through non-fatal expectations and still return their buffers, so one bad case does not
 * hide the others.
 */
#include "pq/ml_dsa.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>

#include "pq/ml_dsa_internal.h"
#include "pq/ml_dsa_kernels.h"
#include "pq/ml_dsa_poly.h"
#include "pq/ml_dsa_sample.h"
#include "vova/testing/hex.h"
#include "vova/testing/build_paths.h"

namespace vova::pq::ml_dsa_test {
namespace {

using nlohmann::json;

// A missing file records a failure, but parsing still runs on the failed stream, so the test then
// stops with an exception from the parser.
json load(const std::string& name) {
  std::ifstream in(std::string(vova::testing::kCryptoTestData) + "/" + name);
  EXPECT_TRUE(in.good()) << name;
  return json::parse(in);
}

using testing::to_hex;

// Vector files give hex as JSON strings, which convert to std::string here.
Bytes hex(const std::string& text) { return testing::from_hex(text); }

using testing::sha256_hex;

// Expected hex is lowered before comparison, so vector files that use upper case still match.
std::string lower(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// An absent or non-string field gives empty bytes, so a case without "ctx" signs or verifies with
// an empty context.
Bytes field(const json& object, const char* name) {
  return object.contains(name) && object[name].is_string() ? hex(object[name]) : Bytes();
}

// The buffer is returned even when key generation fails. The failure is only recorded.
Bytes public_key(MlDsaLevel level, ByteView xi) {
  Bytes pk(ml_dsa_public_key_size(level));
  EXPECT_TRUE(ml_dsa_public_key(level, xi, pk).has_value());
  return pk;
}

// The error message is streamed only when the expectation fails, so result.error() is never read
// on success.
Bytes sign(MlDsaLevel level, ByteView xi, ByteView ctx, ByteView msg) {
  Bytes sig(ml_dsa_signature_size(level));
  auto result = ml_dsa_sign(level, xi, ctx, msg, sig);
  EXPECT_TRUE(result.has_value()) << result.error().message();
  return sig;
}

// Compares with the case's "sig" or, where only a digest is published, "sig_sha256".
void expect_signature(const json& t, const Bytes& sig) {
  // An empty "sig" string counts as absent and falls through to the digest.
  if (t.contains("sig") && !t["sig"].get<std::string>().empty()) {
    EXPECT_EQ(to_hex(sig), lower(t["sig"]));
  } else {
    EXPECT_EQ(sha256_hex(sig), lower(t["sig_sha256"]));
  }
}

// A Wycheproof-style signing case: valid ones must reproduce the signature, invalid ones
// (over-long context, wrong seed length) must be refused as malformed.
void check_signing_case(MlDsaLevel level, const Bytes& xi, const json& t) {
  SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()) + ": " +
               t["comment"].get<std::string>());
  Bytes sig(ml_dsa_signature_size(level));
  CryptoResult<void> result;
  // A case that gives rnd, or gives no message, goes through the precomputed-mu entry point. A
  // missing rnd becomes 32 zero bytes.
  if (t.contains("rnd") || !t.contains("msg")) {
    Bytes rnd = t.contains("rnd") ? field(t, "rnd") : Bytes(32, 0);
    result = ml_dsa_sign_mu(level, xi, field(t, "mu"), rnd, sig);
  } else {
    result = ml_dsa_sign(level, xi, field(t, "ctx"), field(t, "msg"), sig);
  }
  // Valid cases must succeed and reproduce the published signature. Every other case must fail as
  // Malformed, not as a bad signature.
  if (t["result"] == "valid") {
    ASSERT_TRUE(result.has_value()) << result.error().message();
    expect_signature(t, sig);
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), CryptoErrorKind::Malformed);
  }
}

void check_verification_case(MlDsaLevel level, const Bytes& pk, const json& t) {
  SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()) + ": " +
               t["comment"].get<std::string>());
  const Bytes ctx = field(t, "ctx");
  auto result = ml_dsa_verify(level, pk, ctx, field(t, "msg"), field(t, "sig"));
  if (t["result"] == "valid") {
    EXPECT_TRUE(result.has_value()) << result.error().message();
  } else {
    ASSERT_EQ(t["result"], "invalid");
    ASSERT_FALSE(result.has_value());
    // The error kind depends only on the context length. Over kMlDsaMaxContextSize the input is
    // Malformed; at or under it, the signature is invalid.
    EXPECT_EQ(result.error().kind(), ctx.size() > kMlDsaMaxContextSize
                                         ? CryptoErrorKind::Malformed
                                         : CryptoErrorKind::SignatureInvalid);
  }
}

// The branch-free Decompose against its definition, for every residue mod q.
TEST(MlDsaRounding, DecomposeMatchesDefinitionForEveryResidue) {
  // Reference computation with % and /: r0 is r mod alpha, centred into (-gamma2, gamma2]. For r =
  // q - 1, r0 starts at 0 and r - r0 equals q - 1, so the special case gives r1 = 0 and r0 = -1.
  constexpr int32_t kAlpha = 2 * kMlDsaGamma2;
  for (int32_t r = 0; r < kMlDsaQ; ++r) {
    int32_t want0 = r % kAlpha;
    if (want0 > kMlDsaGamma2) want0 -= kAlpha;
    int32_t want1 = (r - want0) / kAlpha;
    if (r - want0 == kMlDsaQ - 1) {
      want1 = 0;
      want0 -= 1;
    }
    int32_t r1, r0;
    decompose(r, r1, r0);
    // FAIL is fatal, so only the first mismatching residue is reported.
    if (r1 != want1 || r0 != want0) FAIL() << "r = " << r;
  }
}

// Every vector runs with the expansions hashing one way and four ways, and on each build of
// the polynomial kernels, pinned for the test; a build this processor lacks is skipped.
struct Level {
  // The level selects the parameter set. sampling chooses one-way or four-way hashing for the
  // expansions.
  MlDsaLevel level;
  const char* name;    // as in the vector files: "ML-DSA-65"
  const char* suffix;  // as in the Wycheproof file names: "65"
  MlDsaSampling sampling;
};

// gtest prints a parameter through this overload in its failure messages.
void PrintTo(const Level& level, std::ostream* out) { *out << level.name; }

// Gives the suffix of the generated test names. "Unknown" covers values outside the enum.
std::string build_name(MlDsaBuild build) {
  switch (build) {
    case MlDsaBuild::kPortable:
      return "Portable";
    case MlDsaBuild::kAvx2:
      return "Avx2";
    case MlDsaBuild::kAvx512:
      return "Avx512";
  }
  return "Unknown";
}

class MlDsaTest : public ::testing::TestWithParam<std::tuple<Level, MlDsaBuild>> {
 protected:
  // A null table means this processor lacks the build, and GTEST_SKIP then skips the test body.
  // Otherwise the table is pinned until the fixture is destroyed.
  void SetUp() override {
    const MlDsaKernels* kernels = ml_dsa_build(std::get<1>(GetParam()));
    if (kernels == nullptr) GTEST_SKIP() << "build not available on this processor";
    pinned_.emplace(*kernels);
  }
  const Level& param() const { return std::get<0>(GetParam()); }
  MlDsaLevel level() const { return param().level; }

 private:
  // Constructed with the fixture, before SetUp. Members are destroyed in reverse order, so pinned_
  // is released before sampling_.
  ScopedMlDsaSampling sampling_{std::get<0>(GetParam()).sampling};
  std::optional<ScopedMlDsaKernels> pinned_;
};

// Four level and sampling pairings, each run with every entry of kMlDsaBuilds. A name reads, for
// example, MlDsa65OneWayAvx2.
INSTANTIATE_TEST_SUITE_P(
    Levels, MlDsaTest,
    ::testing::Combine(
        ::testing::Values(Level{MlDsaLevel::k65, "ML-DSA-65", "65", MlDsaSampling::kOneWay},
                          Level{MlDsaLevel::k65, "ML-DSA-65", "65", MlDsaSampling::kFourWay},
                          Level{MlDsaLevel::k87, "ML-DSA-87", "87", MlDsaSampling::kOneWay},
                          Level{MlDsaLevel::k87, "ML-DSA-87", "87", MlDsaSampling::kFourWay}),
        ::testing::ValuesIn(kMlDsaBuilds)),
    [](const auto& param_info) {
      const Level& level = std::get<0>(param_info.param);
      return std::string("MlDsa") + level.suffix +
             (level.sampling == MlDsaSampling::kOneWay ? "OneWay" : "FourWay") +
             build_name(std::get<1>(param_info.param));
    });

// Published keys are checked by SHA-256 digest of the public key, and ACVP keys by their full hex.
TEST_P(MlDsaTest, KeyGenerationMatchesPublishedKeys) {
  const json known = load("ml-dsa.json"), acvp = load("ml-dsa-acvp-subset.json");
  for (const json& k : known["sets"][param().name]["keys"]) {
    const Bytes pk = public_key(level(), hex(k["xi"]));
    EXPECT_EQ(sha256_hex(pk), k["pk_sha256"].get<std::string>()) << k["id"];
  }
  for (const json& k : acvp["sets"][param().name]["keyGen"]) {
    EXPECT_EQ(to_hex(public_key(level(), hex(k["xi"]))), lower(k["pk"])) << k["tcId"];
  }
}

// Deterministic signatures with empty, application and 255-byte contexts, and the
// published negatives: a flipped bit and another context.
TEST_P(MlDsaTest, KnownSignaturesAndTheirNegatives) {
  // Each known signature is regenerated and verified. Flipping one bit of byte 100, or verifying
  // under the case's other context, must then fail.
  const json known = load("ml-dsa.json");
  for (const json& k : known["sets"][param().name]["keys"]) {
    const Bytes xi = hex(k["xi"]);
    const Bytes pk = public_key(level(), xi);
    for (const json& s : k["signatures"]) {
      SCOPED_TRACE(k["id"].get<std::string>() + "/" + s["id"].get<std::string>());
      const Bytes ctx = hex(s["ctx"]), msg = hex(s["msg"]);
      const Bytes sig = sign(level(), xi, ctx, msg);
      expect_signature(s, sig);
      EXPECT_TRUE(ml_dsa_verify(level(), pk, ctx, msg, sig).has_value());

      Bytes flipped = sig;
      flipped[100] ^= 1;
      EXPECT_FALSE(ml_dsa_verify(level(), pk, ctx, msg, flipped).has_value());
      const std::string other = s["negative"]["other_ctx"];
      // "other_ctx" may carry an annotation after " -> "; only the hex before it is decoded.
      const Bytes other_ctx = hex(other.substr(0, other.find(" -> ")));
      EXPECT_FALSE(ml_dsa_verify(level(), pk, other_ctx, msg, sig).has_value());
    }
  }
}

TEST_P(MlDsaTest, WycheproofSubset) {
  const json file =
      load(std::string("ml-dsa-") + param().suffix + "-wycheproof-subset.json");
  // The file's seed must reproduce its public key before any signing or verification case runs.
  const Bytes xi = hex(file["sign"]["xi"]);
  const Bytes pk = hex(file["sign"]["pk"]);
  EXPECT_EQ(public_key(level(), xi), pk);
  for (const json& t : file["sign"]["tests"]) check_signing_case(level(), xi, t);
  for (const json& t : file["verify"]["tests"]) check_verification_case(level(), pk, t);
}

TEST_P(MlDsaTest, WycheproofSigningFromSeeds) {
  const json file = load(std::string("mldsa_") + param().suffix + "_sign_seed_test.json");
  for (const json& group : file["testGroups"]) {
    const Bytes xi = hex(group["privateSeed"]);
    // Only groups whose seed has the correct length and a string public key get a key check. The
    // others still run their signing cases, which then expect Malformed.
    if (xi.size() == kMlDsaSeedSize && group["publicKey"].is_string()) {
      EXPECT_EQ(to_hex(public_key(level(), xi)), group["publicKey"].get<std::string>());
    }
    for (const json& t : group["tests"]) check_signing_case(level(), xi, t);
  }
}

TEST_P(MlDsaTest, WycheproofVerification) {
  const json file = load(std::string("mldsa_") + param().suffix + "_verify_test.json");
  for (const json& group : file["testGroups"]) {
    const Bytes pk = hex(group["publicKey"]);
    for (const json& t : group["tests"]) check_verification_case(level(), pk, t);
  }
}

TEST_P(MlDsaTest, SigningIsDeterministicAndVerificationBindsEveryInput) {
  // A fixed seed, a seven-byte context and a five-byte message give a reproducible signature.
  const Bytes xi(32, 0x5c), ctx = {1, 2, 3, 4, 5, 6, 7}, msg = {'h', 'e', 'l', 'l', 'o'};
  const Bytes pk = public_key(level(), xi);
  const Bytes sig = sign(level(), xi, ctx, msg);
  EXPECT_EQ(sign(level(), xi, ctx, msg), sig);
  ASSERT_TRUE(ml_dsa_verify(level(), pk, ctx, msg, sig).has_value());

  // The flipped bits hit the first byte, bit 3 of byte 60, the middle byte and the last byte. Each
  // flip must give exactly signature_invalid, not another error.
  const size_t hint_counts = sig.size() - 1;  // the last polynomial's running hint count
  for (size_t bit : {size_t{0}, size_t{8 * 60 + 3}, 8 * (sig.size() / 2), 8 * hint_counts}) {
    Bytes flipped = sig;
    flipped[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    auto result = ml_dsa_verify(level(), pk, ctx, msg, flipped);
    ASSERT_FALSE(result.has_value()) << "bit " << bit;
    EXPECT_EQ(result.error(), CryptoError::signature_invalid());
  }
  // A flipped public-key bit, an empty context and a message one byte shorter must each make
  // verification fail.
  Bytes other_pk = pk;
  other_pk[40] ^= 1;
  EXPECT_FALSE(ml_dsa_verify(level(), other_pk, ctx, msg, sig).has_value());
  EXPECT_FALSE(ml_dsa_verify(level(), pk, Bytes(), msg, sig).has_value());
  EXPECT_FALSE(ml_dsa_verify(level(), pk, ctx, Bytes(msg.begin(), msg.end() - 1), sig));
}

// Bad seed lengths, short output buffers and an over-long context are Malformed. A wrong-length
// key or signature handed to verify is instead reported as an invalid signature.
TEST_P(MlDsaTest, RefusesWrongLengths) {
  const Bytes xi(32, 7), msg = {1};
  const Bytes pk = public_key(level(), xi);
  const Bytes sig = sign(level(), xi, {}, msg);
  Bytes out(ml_dsa_signature_size(level()));
  Bytes pk_out(ml_dsa_public_key_size(level()));
  const Bytes long_ctx(kMlDsaMaxContextSize + 1, 0x41);
  const auto malformed = [](const CryptoResult<void>& r) {
    return !r.has_value() && r.error().kind() == CryptoErrorKind::Malformed;
  };
  EXPECT_TRUE(malformed(ml_dsa_public_key(level(), Bytes(31), pk_out)));
  EXPECT_TRUE(malformed(ml_dsa_public_key(level(), xi, MutableByteView(pk_out).first(pk_out.size() - 1))));
  EXPECT_TRUE(malformed(ml_dsa_sign(level(), Bytes(33), {}, msg, out)));
  EXPECT_TRUE(malformed(ml_dsa_sign(level(), xi, {}, msg, MutableByteView(out).first(out.size() - 1))));
  EXPECT_TRUE(malformed(ml_dsa_sign(level(), xi, long_ctx, msg, out)));
  EXPECT_TRUE(malformed(ml_dsa_verify(level(), pk, long_ctx, msg, sig)));

  const auto invalid = [](const CryptoResult<void>& r) {
    return !r.has_value() && r.error() == CryptoError::signature_invalid();
  };
  EXPECT_TRUE(invalid(ml_dsa_verify(level(), Bytes(pk.begin(), pk.end() - 1), {}, msg, sig)));
  EXPECT_TRUE(invalid(ml_dsa_verify(level(), pk, {}, msg, Bytes(sig.begin(), sig.end() - 1))));
  // A single trailing byte added to the signature must also make it invalid.
  Bytes longer = sig;
  longer.push_back(0);
  EXPECT_TRUE(invalid(ml_dsa_verify(level(), pk, {}, msg, longer)));
}

}  // namespace
}  // namespace vova::pq::ml_dsa_test
