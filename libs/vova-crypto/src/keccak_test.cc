/*
 * Tests the scalar Keccak sponge and its SHA-3 and SHAKE functions against OpenSSL. It checks each
 * available permutation build against the dispatched one. It also checks that splitting absorb and
 * squeeze calls, or mixing squeeze_blocks with squeeze, leaves the output stream unchanged.
 */
#include "vova/crypto/keccak.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "keccak_builds.h"

namespace vova::keccak_test {
namespace {

// OpenSSL's one-shot digest is the independent reference; one-shot use avoids its
// broken second squeeze.
std::vector<uint8_t> openssl_digest(const char* name, const std::vector<uint8_t>& in,
                                    size_t out_len) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::vector<uint8_t> out(out_len);
  EXPECT_EQ(EVP_DigestInit_ex(ctx, md, nullptr), 1);
  EXPECT_EQ(EVP_DigestUpdate(ctx, in.data(), in.size()), 1);
  // XOF digests accept any output length through DigestFinalXOF; a fixed digest must return
  // exactly out_len bytes.
  if (EVP_MD_get_flags(md) & EVP_MD_FLAG_XOF) {
    EXPECT_EQ(EVP_DigestFinalXOF(ctx, out.data(), out.size()), 1);
  } else {
    unsigned int n = 0;
    EXPECT_EQ(EVP_DigestFinal_ex(ctx, out.data(), &n), 1);
    EXPECT_EQ(n, out_len);
  }
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  return out;
}

std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  // Byte i is (31i + 7) mod 256, so byte 1 is 38; because 31 is odd, neighbouring bytes always
  // differ.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + 7);
  return v;
}

// The sponge tests run only the build keccak_f1600() picks; every other build the
// processor runs must agree with it on chained permutations of a busy state, and all start
// from the published permutation of the zero state.
TEST(Keccak, EveryAvailableBuildMatchesDispatch) {
  for (KeccakBuild build : kKeccakBuilds) {
    if (!keccak_build_available(build)) continue;
    SCOPED_TRACE(testing::Message() << "build " << static_cast<int>(build));
    uint64_t zero[25] = {};
    keccak_f1600_with(build, zero);
    // These are the known first and last lanes of Keccak-f[1600] on the zero state, which tie each
    // build to the standard and not only to the dispatched build.
    EXPECT_EQ(zero[0], 0xf1258f7940e1dde7ULL);
    EXPECT_EQ(zero[24], 0xeaf1ff7b5ceca249ULL);
    uint64_t state[25], expected[25];
    for (int i = 0; i < 25; ++i) state[i] = expected[i] = 0x9e3779b97f4a7c15ULL * (i + 1);
    // Three chained passes feed each output back in as the next input.
    for (int pass = 0; pass < 3; ++pass) {
      keccak_f1600_with(build, state);
      keccak_f1600(expected);
      for (int i = 0; i < 25; ++i) ASSERT_EQ(state[i], expected[i]) << "pass " << pass;
    }
  }
}

TEST(Keccak, MatchesOpenSslForEveryLengthUpTo2000) {
  // Lengths 0 to 2000, the empty input included, cross the block boundary of every function many
  // times. SHAKE output is as long as the input, so zero-length output is covered as well.
  for (size_t len = 0; len <= 2000; ++len) {
    std::vector<uint8_t> in = pattern(len);
    auto d256 = sha3_256(in);
    ASSERT_EQ(std::vector<uint8_t>(d256.begin(), d256.end()), openssl_digest("SHA3-256", in, 32))
        << len;
    auto d512 = sha3_512(in);
    ASSERT_EQ(std::vector<uint8_t>(d512.begin(), d512.end()), openssl_digest("SHA3-512", in, 64))
        << len;
    std::vector<uint8_t> s128(len), s256(len);
    shake128(in, s128);
    shake256(in, s256);
    ASSERT_EQ(s128, openssl_digest("SHAKE128", in, len)) << len;
    ASSERT_EQ(s256, openssl_digest("SHAKE256", in, len)) << len;
  }
}

// Absorbing and squeezing in uneven pieces that cross lane and block boundaries gives the
// same stream as one absorb and one squeeze.
TEST(Keccak, UnevenPiecesGiveTheSameStream) {
  const std::vector<size_t> pieces = {1, 7, 8, 9, 135, 136, 137, 167, 168, 169, 300, 3, 0, 5};
  std::vector<uint8_t> in = pattern(2000);
  for (int which = 0; which < 2; ++which) {
    const size_t total_out = 1500;
    std::vector<uint8_t> expected(total_out);
    // Domain bits 0x1f are the SHAKE padding start, so these sponges are SHAKE128 and SHAKE256, as
    // the last check confirms.
    KeccakSponge whole = which ? KeccakSponge(Shake256::kRate, 0x1f)
                               : KeccakSponge(Shake128::kRate, 0x1f);
    // The copy is taken before any input, so split starts from the same fresh state as whole.
    KeccakSponge split = whole;
    whole.absorb(in);
    whole.squeeze(expected);

    size_t at = 0, piece = 0;
    while (at < in.size()) {
      // Piece sizes cycle through values around lane and block edges, including 0. The index
      // carries on into the squeeze loop, so the squeezes see a shifted sequence of sizes.
      size_t n = std::min(pieces[piece++ % pieces.size()], in.size() - at);
      split.absorb(ByteView(in).subspan(at, n));
      at += n;
    }
    std::vector<uint8_t> got(total_out);
    at = 0;
    while (at < total_out) {
      size_t n = std::min(pieces[piece++ % pieces.size()], total_out - at);
      split.squeeze(MutableByteView(got).subspan(at, n));
      at += n;
    }
    EXPECT_EQ(got, expected) << which;
    EXPECT_EQ(expected, openssl_digest(which ? "SHAKE256" : "SHAKE128", in, total_out));
  }
}

TEST(Keccak, SqueezeBlocksContinuesTheStream) {
  std::vector<uint8_t> in = pattern(50);
  std::vector<uint8_t> expected(3 * Shake128::kRate + 10);
  shake128(in, expected);
  Shake128 x;
  x.absorb(in);
  std::vector<uint8_t> got(expected.size());
  // Two whole blocks, then one more block from an aligned position; squeeze must then permute and
  // take the last 10 bytes from a fresh block.
  x.squeeze_blocks(MutableByteView(got).first(2 * Shake128::kRate));
  x.squeeze_blocks(MutableByteView(got).subspan(2 * Shake128::kRate, Shake128::kRate));
  x.squeeze(MutableByteView(got).subspan(3 * Shake128::kRate));
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace vova::keccak_test
