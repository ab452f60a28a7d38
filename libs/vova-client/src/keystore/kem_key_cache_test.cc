#include "vova/client/keystore/kem_key_cache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "vova/client/common/base64.h"
#include "vova/client/keystore/device_keys.h"

namespace vova::client {
namespace {

// Suites 1 and 2 share the 96-byte seed form, so one seed text names a key at each.
SecretText seed_text_of_length(size_t n, uint8_t fill) {
  return base64url_encode_secret(SecretBytes(n, fill));
}

Bytes public_bytes(const HybridKemSecretKey& key) { return key.public_key().to_bytes(); }

// A held key is the key its seed text and suite make, whichever was asked for first; a
// seed text held at one suite is not handed out for another.
TEST(KemKeyCache, HeldKeysAreTheKeysOfTheirSeedAndSuite) {
  Secrets secrets;
  struct Case {
    SuiteId suite;
    SecretText seed;
  };
  const std::vector<Case> cases = {{kSuiteBase, seed_text_of_length(96, 1)},
                                   {kSuiteStrong, seed_text_of_length(96, 1)},
                                   {kSuiteBase, seed_text_of_length(96, 2)}};
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      auto held = held_kem_secret(secrets, c.seed, c.suite);
      ASSERT_TRUE(held);
      EXPECT_EQ(held->suite(), c.suite);
      EXPECT_EQ(public_bytes(*held), public_bytes(*kem_secret_from_seed_text(c.seed, c.suite)));
    }
  }
  EXPECT_FALSE(secrets.kem_keys.find(kSuiteUltra, cases[0].seed));
  EXPECT_FALSE(held_kem_secret(secrets, "not base64url!", kSuiteBase));
  EXPECT_FALSE(secrets.kem_keys.find(kSuiteBase, "not base64url!"));
}

// Copies start empty and compare equal; wiping the secrets lets go of every held key.
TEST(KemKeyCache, IsDerivedDataThatGoesWithTheSecrets) {
  Secrets secrets;
  const SecretText seed = seed_text_of_length(96, 7);
  ASSERT_TRUE(held_kem_secret(secrets, seed, kSuiteBase));
  const Secrets copy = secrets;
  EXPECT_EQ(copy, secrets);
  EXPECT_FALSE(copy.kem_keys.find(kSuiteBase, seed));
  secrets.wipe();
  EXPECT_FALSE(secrets.kem_keys.find(kSuiteBase, seed));
}

// Threads asking for the same key at once all get it.
TEST(KemKeyCache, ConcurrentRequestsAgree) {
  Secrets secrets;
  const SecretText seed = seed_text_of_length(96, 9);
  const Bytes expected = public_bytes(*kem_secret_from_seed_text(seed, kSuiteBase));
  std::vector<Bytes> seen(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] { seen[i] = public_bytes(*held_kem_secret(secrets, seed, kSuiteBase)); });
  }
  for (auto& thread : threads) thread.join();
  for (const Bytes& bytes : seen) EXPECT_EQ(bytes, expected);
}

}  // namespace
}  // namespace vova::client
