#include "vova/crypto/argon2.h"

#include <gtest/gtest.h>

#include <string>

#include "argon2_internal.h"
#include "vova/testing/hex.h"

namespace vova::argon2_test {
namespace {

using testing::to_hex;

std::span<const uint8_t, 16> salt_of(std::string_view s) {
  return std::span<const uint8_t, 16>(reinterpret_cast<const uint8_t*>(s.data()), 16);
}

// Expected outputs from Debian's argon2 tool, e.g. for the first row:
//   printf 'password' | argon2 saltsaltsalt1234 -id -t 1 -k 8 -p 1 -l 32 -r
TEST(Argon2id, MatchesTheReferenceTool) {
  struct Case {
    const char* passphrase;
    const char* salt;
    Argon2Params params;
    const char* expected;
  };
  const Case cases[] = {
      {"password", "saltsaltsalt1234", {8, 1, 1},
       "46df3955b98ebf10a9adff54fb0af9f0585be1f7fb22e3a72f3b07b095cea3d7"},
      {"password", "saltsaltsalt1234", {64, 3, 1},
       "63aa710db0f9c6918863d24e29731c8b8009f8fd75b27fbb9731a436c0185dd8"},
      {"password", "saltsaltsalt1234", {1024, 2, 1},
       "08955553d5aaec5b041b9db429963fa77c6d436ed3cc224d3bff3f6346a3a45b"},
      {"password", "saltsaltsalt1234", {65536, 3, 1},
       "2ccb456d818259d7e83d192a8db3a35559d976be2452e75fb84221763c138eb4"},
      // printf 'correct horse battery staple' |
      //   argon2 0123456789abcdef -id -t 2 -k 1024 -p 1 -l 32 -r
      {"correct horse battery staple", "0123456789abcdef", {1024, 2, 1},
       "94902f24ba7806d7269922ac2617c4ee3fe6cf48bae9bb7a927741a87afbd218"},
      // Four lanes.
      //   printf 'password' | argon2 saltsaltsalt1234 -id -t 2 -k 256 -p 4 -l 32 -r
      {"password", "saltsaltsalt1234", {256, 2, 4},
       "c2391ef2eef4a70f584d06300d10f7d1a9501c4cb10e45ac25108e185958b19a"},
  };
  for (const Case& c : cases) {
    auto key = argon2id_derive(as_bytes(c.passphrase), salt_of(c.salt), c.params);
    ASSERT_TRUE(key.has_value()) << c.params.m_kib;
    EXPECT_EQ(to_hex(*key), c.expected) << c.params.m_kib << " " << c.params.p;
  }
}

TEST(Argon2id, RefusesParametersOutOfRange) {
  const Argon2Params refused[] = {
      {8, 0, 1},          // t = 0
      {7, 1, 1},          // m below 8
      {8, 1, 0},          // p = 0
      {0xFFFFFFFF, 1, 0x1000000},  // p above 0xFFFFFF
      {15, 1, 2},         // m below 8p
      {0xFFFFFFFF, 1, 1}, // far beyond any machine's memory
  };
  for (Argon2Params p : refused) {
    auto key = argon2id_derive(as_bytes("pw"), salt_of("saltsaltsalt1234"), p);
    ASSERT_FALSE(key.has_value()) << p.m_kib << "/" << p.t << "/" << p.p;
    EXPECT_EQ(key.error(), CryptoError::key_derivation_failed());
  }
  EXPECT_TRUE(argon2id_derive({}, salt_of("saltsaltsalt1234"), {8, 1, 1}).has_value());
  EXPECT_TRUE(argon2id_derive(as_bytes("pw"), salt_of("saltsaltsalt1234"), {16, 1, 2}).has_value());
}

TEST(Argon2id, MemoryGuardIsPhysicalMemory) {
  const uint64_t physical = uint64_t{1} << 30;
  struct Case {
    uint32_t m_kib;
    bool allowed;
  };
  const Case cases[] = {{1 << 20, true}, {(1 << 20) + 1, false}, {0xFFFFFFFF, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(detail::check_argon2_params({c.m_kib, 1, 1}, physical).has_value(), c.allowed)
        << c.m_kib;
  }

  // The guard runs before any memory is asked for: one KiB above this machine's memory is
  // refused at once.
  const uint64_t here = detail::physical_memory_bytes();
  ASSERT_GT(here, 0u);
  if (here / 1024 < 0xFFFFFFFF) {
    auto key = argon2id_derive(as_bytes("pw"), salt_of("saltsaltsalt1234"),
                               {static_cast<uint32_t>(here / 1024 + 1), 1, 1});
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error(), CryptoError::key_derivation_failed());
  }
}

}  // namespace
}  // namespace vova::argon2_test
