/*
 * Checks argon2id_compute against libsodium, libargon2 and one fixed known vector, once for each
 * build (portable or AVX2) that this machine can run. Each helper returns its 32-byte key as hex,
 * so a mismatch prints both keys. The random inputs come from a fixed-seed generator, so a failing
 * case repeats on every run. A separate test pins how block counts round down to a multiple of
 * four blocks per lane.
 */
#include "argon2_engine.h"

#include <argon2.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <random>
#include <vector>

#include "vova/testing/hex.h"

namespace vova::detail {
namespace {

using testing::to_hex;

// Independent implementations to compare against: libsodium computes one lane only,
// libargon2 any number of lanes, with a secret and associated data.
std::string libsodium_argon2id(ByteView passphrase, ByteView salt, Argon2Params params) {
  uint8_t out[32];
  static const char empty = 0;
  // An empty passphrase is passed as a pointer to a static byte with length zero, so libsodium
  // never gets a null data pointer.
  const char* pw = passphrase.empty() ? &empty : reinterpret_cast<const char*>(passphrase.data());
  // libsodium takes memory in bytes, so m_kib is widened to size_t before the multiply; m=4096
  // becomes 4194304 bytes. This path computes one lane, so it only gets the one-lane parameters.
  EXPECT_EQ(crypto_pwhash_argon2id(out, sizeof out, pw, passphrase.size(), salt.data(), params.t,
                                   size_t{params.m_kib} * 1024,
                                   crypto_pwhash_argon2id_ALG_ARGON2ID13),
            0);
  return to_hex(ByteView(out, sizeof out));
}

std::string libargon2_argon2id(const Argon2Input& in, Argon2Params params) {
  uint8_t out[32];
  static uint8_t empty = 0;
  auto writable = [](ByteView b) {
    // libargon2's context takes non-const pointers, so views are cast; an empty view becomes the
    // static byte.
    return b.empty() ? &empty : const_cast<uint8_t*>(b.data());
  };
  argon2_context ctx{};
  ctx.out = out;
  ctx.outlen = sizeof out;
  ctx.pwd = writable(in.passphrase);
  ctx.pwdlen = static_cast<uint32_t>(in.passphrase.size());
  ctx.salt = writable(in.salt);
  ctx.saltlen = static_cast<uint32_t>(in.salt.size());
  // Secret and associated data go in as null when empty, with length zero.
  ctx.secret = in.secret.empty() ? nullptr : writable(in.secret);
  ctx.secretlen = static_cast<uint32_t>(in.secret.size());
  ctx.ad = in.associated.empty() ? nullptr : writable(in.associated);
  ctx.adlen = static_cast<uint32_t>(in.associated.size());
  ctx.t_cost = params.t;
  ctx.m_cost = params.m_kib;
  ctx.lanes = params.p;
  // One thread still computes every lane.
  ctx.threads = 1;
  ctx.version = ARGON2_VERSION_13;
  EXPECT_EQ(argon2_ctx(&ctx, Argon2_id), ARGON2_OK);
  return to_hex(ByteView(out, sizeof out));
}

std::string compute(const Argon2Input& in, Argon2Params params, Argon2Build build) {
  // Exactly argon2_block_count(params) blocks, the least argon2id_compute accepts, so reads past
  // the rounded size would go out of range.
  std::vector<Argon2Block> memory(argon2_block_count(params));
  auto key = argon2id_compute(in, params, memory, build);
  EXPECT_TRUE(key.has_value());
  // A failed compute yields an empty string, which also fails the caller's comparison.
  return key ? to_hex(*key) : "";
}

std::vector<Argon2Build> builds_here() {
  std::vector<Argon2Build> builds;
  // On a machine without AVX2 the suite runs the portable build only.
  for (Argon2Build b : {Argon2Build::kPortable, Argon2Build::kAvx2}) {
    if (argon2_build_available(b)) builds.push_back(b);
  }
  return builds;
}

class Argon2Engine : public ::testing::TestWithParam<Argon2Build> {};

TEST_P(Argon2Engine, MatchesTheRfc9106Vector) {
  const std::vector<uint8_t> password(32, 0x01), salt(16, 0x02), secret(8, 0x03), ad(12, 0x04);
  const Argon2Input in{password, std::span<const uint8_t, 16>(salt.data(), 16), secret, ad};
  // Parameters are {m_kib, t, p}: 32 KiB in 4 lanes gives 8 blocks per lane and 2 per segment.
  EXPECT_EQ(compute(in, {32, 3, 4}, GetParam()),
            "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

// Memory sizes that are not a multiple of four blocks per lane, one block per segment,
// segments of more than 128 blocks (several address blocks), one and several passes.
TEST_P(Argon2Engine, EqualsOtherImplementationsOnRandomInputs) {
  // m=9 and m=11 round down to 8 blocks; m=1000 leaves 250 blocks per segment, which needs more
  // than one address block.
  const Argon2Params one_lane[] = {{8, 1, 1},   {9, 1, 1},    {11, 2, 1}, {64, 3, 1},
                                   {257, 1, 1}, {1000, 2, 1}, {4096, 4, 1}};
  // With p=3, m=33 rounds down to 24 blocks (8 per lane); m=100 with p=5 stays at 100.
  const Argon2Params lanes[] = {{16, 1, 2}, {33, 2, 3}, {256, 2, 4}, {100, 3, 5}, {1024, 1, 8}};
  // A fixed seed gives the same inputs on each run.
  std::mt19937_64 rng(20261214);
  auto random_bytes = [&](size_t n) {
    std::vector<uint8_t> b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
  };
  for (int round = 0; round < 2; ++round) {
    for (Argon2Params p : one_lane) {
      // Lengths 0 to 79 include the empty passphrase.
      const auto pw = random_bytes(rng() % 80), salt = random_bytes(16);
      const Argon2Input in{pw, std::span<const uint8_t, 16>(salt.data(), 16)};
      EXPECT_EQ(compute(in, p, GetParam()), libsodium_argon2id(pw, salt, p))
          << "m=" << p.m_kib << " t=" << p.t << " pw=" << to_hex(pw);
    }
    for (Argon2Params p : lanes) {
      const auto pw = random_bytes(rng() % 80), salt = random_bytes(16);
      // Secret is 0, 16 or 32 bytes ((rng() % 3) * 16); associated data 0 to 19 bytes, so both the
      // null and non-null paths run.
      const auto secret = random_bytes(rng() % 3 * 16), ad = random_bytes(rng() % 20);
      const Argon2Input in{pw, std::span<const uint8_t, 16>(salt.data(), 16), secret, ad};
      EXPECT_EQ(compute(in, p, GetParam()), libargon2_argon2id(in, p))
          << "m=" << p.m_kib << " t=" << p.t << " p=" << p.p;
    }
  }
}

// builds_here runs when the suite is registered; each instance is named by its build so a failure
// names it.
INSTANTIATE_TEST_SUITE_P(EachBuild, Argon2Engine, ::testing::ValuesIn(builds_here()),
                         [](const ::testing::TestParamInfo<Argon2Build>& build) {
                           return build.param == Argon2Build::kAvx2 ? "Avx2" : "Portable";
                         });

TEST(Argon2EngineBlocks, RoundsMemoryDownToFourBlocksPerLane) {
  struct Case {
    Argon2Params params;
    size_t blocks;
  };
  // {17,1,2}: 4p is 8, so 17 rounds to 16; {33,1,3}: 4p is 12, so 33 rounds to 24.
  const Case cases[] = {{{8, 1, 1}, 8}, {{11, 1, 1}, 8}, {{17, 1, 2}, 16}, {{33, 1, 3}, 24},
                        {{65536, 3, 1}, 65536}};
  for (const Case& c : cases) EXPECT_EQ(argon2_block_count(c.params), c.blocks) << c.params.m_kib;
}

}  // namespace
}  // namespace vova::detail
