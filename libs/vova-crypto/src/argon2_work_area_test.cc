#include "argon2_work_area.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#include "argon2_engine.h"
#include "argon2_internal.h"
#include "vova/testing/hex.h"

namespace vova::detail::argon2_work_area_test {
namespace {

std::span<const uint8_t, 16> salt_of(std::string_view s) {
  return std::span<const uint8_t, 16>(reinterpret_cast<const uint8_t*>(s.data()), 16);
}

bool all_zero(Argon2WorkArea& area) {
  for (const Argon2Block& b : area.blocks(area.capacity())) {
    for (uint64_t w : b.v) {
      if (w != 0) return false;
    }
  }
  return true;
}

TEST(Argon2WorkArea, GrowsInHugePagesAndKeepsALargeEnoughMapping) {
  Argon2WorkArea area;
  ASSERT_TRUE(area.reserve(8));
  EXPECT_EQ(area.capacity(), size_t{2048});  // one 2 MiB page of 1 KiB blocks
  EXPECT_EQ(reinterpret_cast<uintptr_t>(area.blocks(1).data()) % (size_t{2} << 20), 0u);
  const Argon2Block* first = area.blocks(1).data();
  ASSERT_TRUE(area.reserve(2048));
  EXPECT_EQ(area.blocks(1).data(), first);
  ASSERT_TRUE(area.reserve(2049));
  EXPECT_EQ(area.capacity(), size_t{4096});
  area.release();
  EXPECT_EQ(area.capacity(), 0u);
}

TEST(Argon2WorkArea, RefusesMemoryItCannotHave) {
  Argon2WorkArea area;
  EXPECT_FALSE(area.reserve(SIZE_MAX / sizeof(Argon2Block)));
  EXPECT_FALSE(area.reserve(size_t{1} << 50));  // 1 EiB
  EXPECT_EQ(area.capacity(), 0u);
}

// Nothing derived from the passphrase stays in the area once the key is out.
TEST(Argon2WorkArea, IsWipedAfterEachDerivation) {
  Argon2WorkArea area;
  auto key = argon2id_in(area, as_bytes("password"), salt_of("saltsaltsalt1234"), {64, 3, 1});
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(testing::to_hex(*key),
            "63aa710db0f9c6918863d24e29731c8b8009f8fd75b27fbb9731a436c0185dd8");
  ASSERT_GE(area.capacity(), 64u);
  EXPECT_TRUE(all_zero(area));
}

// Derivations running at once each get memory of their own and the right key.
TEST(Argon2WorkArea, ConcurrentDerivationsAgree) {
  std::string keys[4];
  std::thread threads[4];
  for (int i = 0; i < 4; ++i) {
    threads[i] = std::thread([&keys, i] {
      auto key = argon2id_derive(as_bytes("password"), salt_of("saltsaltsalt1234"),
                                 {1024, 2, 1});
      if (key) keys[i] = testing::to_hex(*key);
    });
  }
  for (auto& t : threads) t.join();
  for (const std::string& key : keys) {
    EXPECT_EQ(key, "08955553d5aaec5b041b9db429963fa77c6d436ed3cc224d3bff3f6346a3a45b");
  }
}

// A key store may name more memory than new ones use; the process keeps no area that large
// once the derivation is done.
TEST(Argon2WorkArea, ProcessKeepsNoAreaLargerThanANewKeyStoresOwn) {
  const Argon2Params larger{kDefaultArgon2Params.m_kib + 2048, 1, 1};
  ASSERT_TRUE(argon2id_derive(as_bytes("pw"), salt_of("saltsaltsalt1234"), larger).has_value());
  EXPECT_LE(argon2_process_work_area().capacity(), argon2_block_count(kDefaultArgon2Params));
}

}  // namespace
}  // namespace vova::detail::argon2_work_area_test
