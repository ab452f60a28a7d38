/*
 * Checks SLH-DSA-SHAKE-256f against JSON vector files: public keys from seeds, deterministic
 * signatures compared through R, the first FORS bytes and a SHA-256 of the whole signature,
 * verification of a stored full signature, rejection after single-bit flips or changed inputs, and
 * length errors that leave outputs untouched.
 */
#include "pq/slh_dsa.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vova/testing/hex.h"
#include "vova/testing/build_paths.h"

// A namespace of its own: the helpers of each algorithm's tests share names.
namespace vova::pq::slh_dsa_test {
namespace {

using nlohmann::json;

// EXPECT rather than ASSERT: a missing file is recorded as a failure, and the parse still runs.
json read_vectors(const char* name) {
  std::ifstream in(std::string(vova::testing::kCryptoTestData) + "/" + name);
  EXPECT_TRUE(in.good()) << name;
  return json::parse(in);
}

// Vector files give hex as JSON strings, which convert to std::string here.
Bytes unhex(const std::string& text) { return testing::from_hex(text); }
std::string hex(ByteView bytes) { return testing::to_hex(bytes); }

// Lowercases vector hex before comparing with hex().
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

using testing::sha256_hex;

// Returns the buffer even when the call fails, so a failure also shows as a mismatch.
Bytes public_key_of(const Bytes& sk_seed, const Bytes& sk_prf, const Bytes& pk_seed) {
  Bytes pk(kSlhDsaPublicKeySize);
  EXPECT_TRUE(slh_dsa_public_key(sk_seed, sk_prf, pk_seed, pk).has_value());
  return pk;
}

// The signing key all signature vectors use, and the full signature over the framed
// envelope message with the envelope context.
struct SignedFrame {
  Bytes pk;
  Bytes ctx;
  Bytes msg;
  Bytes sig;
};

// Falls back to an empty frame after recording a failure when the vector is absent.
SignedFrame signed_frame() {
  const json key = read_vectors("slh-dsa-shake-256f.json")["keys"][0];
  for (const json& v : key["signatures"]) {
    if (v["id"] != "envelope-ctx-framed") continue;
    return {unhex(key["pk"]), unhex(v["ctx"]), unhex(v["msg"]),
            unhex(read_vectors("slh-dsa-shake-256f-sig-full.json")["sig"])};
  }
  ADD_FAILURE() << "no framed signature vector";
  return {};
}

TEST(SlhDsa, PublicKeysFromSeedsMatchVectors) {
  const json vectors = read_vectors("slh-dsa-shake-256f.json");
  for (const json& v : vectors["acvp_keyGen"]["tests"]) {
    SCOPED_TRACE(v["tcId"].dump());
    // Only the ACVP keys are lowercased; the keys section is compared as stored.
    EXPECT_EQ(hex(public_key_of(unhex(v["skSeed"]), unhex(v["skPrf"]), unhex(v["pkSeed"]))),
              lower(v["pk"]));
  }
  for (const json& v : vectors["keys"]) {
    SCOPED_TRACE(v["id"].dump());
    EXPECT_EQ(hex(public_key_of(unhex(v["sk_seed"]), unhex(v["sk_prf"]), unhex(v["pk_seed"]))),
              v["pk"].get<std::string>());
  }
}

TEST(SlhDsa, DeterministicSignaturesMatchVectorsAndVerify) {
  const json key = read_vectors("slh-dsa-shake-256f.json")["keys"][0];
  const Bytes sk_seed = unhex(key["sk_seed"]), sk_prf = unhex(key["sk_prf"]),
              pk_seed = unhex(key["pk_seed"]), pk = unhex(key["pk"]);
  for (const json& v : key["signatures"]) {
    SCOPED_TRACE(v["id"].dump());
    const Bytes ctx = unhex(v["ctx"]), msg = unhex(v["msg"]);
    Bytes sig(kSlhDsaSignatureSize);
    ASSERT_TRUE(slh_dsa_sign(sk_seed, sk_prf, pk_seed, ctx, msg, sig).has_value());
    // The signature begins with the 32-byte randomizer R, followed by the first FORS secret value.
    EXPECT_EQ(hex(ByteView(sig).first(32)), v["R"].get<std::string>());
    EXPECT_EQ(hex(ByteView(sig).subspan(32, 32)), v["fors_first32"].get<std::string>());
    EXPECT_EQ(sha256_hex(sig), v["sig_sha256"].get<std::string>());
    EXPECT_TRUE(slh_dsa_verify(pk, ctx, msg, sig).has_value());
  }
}

TEST(SlhDsa, FullSignatureVerifies) {
  const SignedFrame f = signed_frame();
  EXPECT_TRUE(slh_dsa_verify(f.pk, f.ctx, f.msg, f.sig).has_value());
}

TEST(SlhDsa, AnyFlippedBitOrOtherInputFailsVerification) {
  const SignedFrame f = signed_frame();
  struct Flip {
    const char* part;
    size_t byte;
    uint8_t mask;
  };
  // FORS takes 35 * 10 * 32 = 11200 bytes after R, so 32 + 11200 is the first hypertree byte. Byte
  // 224 lies in auth node 5 of the first FORS tree. Each XMSS signature is (67 + 4) * 32 = 2272
  // bytes, which puts byte 40000 in layer 12.
  const Flip flips[] = {
      {"randomizer", 0, 0x01},
      {"randomizer", 31, 0x80},
      {"FORS secret value", 32, 0x01},
      {"FORS authentication path", 32 + 32 + 5 * 32, 0x10},
      {"last FORS tree", 32 + 11200 - 1, 0x80},
      {"hypertree bottom WOTS+", 32 + 11200, 0x01},
      {"hypertree middle", 40000, 0x01},
      {"hypertree top authentication path", kSlhDsaSignatureSize - 1, 0x40},
  };
  for (const Flip& flip : flips) {
    SCOPED_TRACE(flip.part);
    Bytes sig = f.sig;
    sig[flip.byte] ^= flip.mask;
    EXPECT_EQ(slh_dsa_verify(f.pk, f.ctx, f.msg, sig).error(), CryptoError::signature_invalid());
  }

  const Bytes empty_ctx;
  const Bytes longest_ctx(kSlhDsaMaxContextSize, 'v');
  Bytes other_msg = f.msg;
  other_msg.back() ^= 1;
  Bytes other_pk = f.pk;
  other_pk[0] ^= 1;
  struct Case {
    const char* what;
    ByteView pk, ctx, msg;
  };
  // Each case changes one input while keeping the stored signature.
  const Case cases[] = {
      {"empty context", f.pk, empty_ctx, f.msg},
      {"longest context", f.pk, longest_ctx, f.msg},
      {"other message", f.pk, f.ctx, other_msg},
      {"other PK.seed", other_pk, f.ctx, f.msg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(slh_dsa_verify(c.pk, c.ctx, c.msg, f.sig).error(),
              CryptoError::signature_invalid());
  }
}

// Wrong-length seeds, keys, signatures and contexts each give their named malformed error.
TEST(SlhDsa, RefusesWrongLengthsAndLeavesOutputUntouched) {
  const Bytes seed(kSlhDsaSeedSize, 1), short_seed(kSlhDsaSeedSize - 1, 1),
      long_seed(kSlhDsaSeedSize + 1, 1), too_long_ctx(kSlhDsaMaxContextSize + 1, 'c'),
      msg = {'m'};
  Bytes pk(kSlhDsaPublicKeySize), short_pk(kSlhDsaPublicKeySize - 1),
      long_pk(kSlhDsaPublicKeySize + 1);
  Bytes sig(kSlhDsaSignatureSize), short_sig(kSlhDsaSignatureSize - 1),
      long_sig(kSlhDsaSignatureSize + 1);
  const auto seed_length = CryptoError::malformed("SLH-DSA seed length");
  const auto pk_length = CryptoError::malformed("SLH-DSA public key length");
  const auto sig_length = CryptoError::malformed("SLH-DSA signature length");
  const auto ctx_length = CryptoError::malformed("signature context too long");

  EXPECT_EQ(slh_dsa_public_key(short_seed, seed, seed, pk).error(), seed_length);
  EXPECT_EQ(slh_dsa_public_key(seed, long_seed, seed, pk).error(), seed_length);
  EXPECT_EQ(slh_dsa_public_key(seed, seed, short_seed, pk).error(), seed_length);
  EXPECT_EQ(slh_dsa_public_key(seed, seed, seed, long_pk).error(), pk_length);
  EXPECT_EQ(slh_dsa_public_key(seed, seed, seed, short_pk).error(), pk_length);

  EXPECT_EQ(slh_dsa_sign(seed, seed, long_seed, {}, msg, sig).error(), seed_length);
  EXPECT_EQ(slh_dsa_sign(seed, seed, seed, too_long_ctx, msg, sig).error(), ctx_length);
  EXPECT_EQ(slh_dsa_sign(seed, seed, seed, {}, msg, short_sig).error(), sig_length);
  EXPECT_EQ(slh_dsa_sign(seed, seed, seed, {}, msg, long_sig).error(), sig_length);

  // The pk and sig buffers must still be all zero after every refused call above.
  EXPECT_EQ(pk, Bytes(kSlhDsaPublicKeySize));
  EXPECT_EQ(sig, Bytes(kSlhDsaSignatureSize));

  EXPECT_EQ(slh_dsa_verify(short_pk, {}, msg, sig).error(), pk_length);
  EXPECT_EQ(slh_dsa_verify(pk, too_long_ctx, msg, sig).error(), ctx_length);
  // Verify reports a wrong signature length as an invalid signature, while a wrong key length is
  // malformed.
  EXPECT_EQ(slh_dsa_verify(pk, {}, msg, short_sig).error(), CryptoError::signature_invalid());
  EXPECT_EQ(slh_dsa_verify(pk, {}, msg, long_sig).error(), CryptoError::signature_invalid());
}

}  // namespace
}  // namespace vova::pq::slh_dsa_test
