#include "vova/crypto/hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vova/testing/hex.h"

namespace vova {
namespace {

using testing::from_hex;
using testing::to_hex;

TEST(Sha384, KnownDigests) {
  // printf abc | openssl dgst -sha384
  EXPECT_EQ(to_hex(sha384(as_bytes("abc"))),
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
            "8086072ba1e7cc2358baeca134c825a7");
  // printf '' | openssl dgst -sha384
  EXPECT_EQ(to_hex(sha384({})),
            "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da"
            "274edebfe76f65fbd51ad2f14898b95b");
}

// Expected digests are SHA-384 of hand-built frames, computed with
//   printf '%s' <frame hex> | xxd -r -p | openssl dgst -sha384
// frame = u32be(label length) || label || for each part: u64be(length) || part.
TEST(LabelledHash, EqualsSha384OfTheFrame) {
  struct Case {
    std::vector<std::string> parts;
    const char* frame;
    const char* digest;
  };
  const Case cases[] = {
      {{},
       "0000000c766f76612f76312f74657374",
       "46ca0aa744a06d38be26326ed1c673a66c67e1927ccd2cb14cd65b7b9b68bfbf"
       "ee267c8d77b3b3f2601f99fc2b02543f"},
      {{"abc", ""},
       "0000000c766f76612f76312f74657374"
       "0000000000000003616263"
       "0000000000000000",
       "ed8ab6fa090c5cd137343a1fe7ac11a075862b8f66c496d40aaedc65678ca7a7"
       "60ac269e7a1d2dd0bc060a932e5f7bc3"},
  };
  for (const Case& c : cases) {
    std::vector<ByteView> parts;
    for (const std::string& p : c.parts) parts.push_back(as_bytes(p));
    EXPECT_EQ(to_hex(sha384(from_hex(c.frame))), c.digest) << "frame";
    EXPECT_EQ(to_hex(labelled_hash("vova/v1/test", parts)), c.digest);

    LabelledHasher hasher("vova/v1/test");
    for (ByteView p : parts) hasher.add_part(p);
    EXPECT_EQ(to_hex(hasher.finish()), c.digest) << "incremental";
  }
}

TEST(LabelledHash, FramingSeparatesInputs) {
  const Bytes a = {1, 2}, b = {3}, ab = {1, 2, 3}, empty;
  const std::string_view L = "vova/v1/test";
  const Digest48 distinct[] = {
      labelled_hash(L, {}),
      labelled_hash(L, {empty}),
      labelled_hash(L, {a, b}),
      labelled_hash(L, {ab}),
      labelled_hash(L, {b, a}),
      labelled_hash("vova/v1/tesu", {a, b}),
  };
  for (size_t i = 0; i < std::size(distinct); ++i) {
    for (size_t j = i + 1; j < std::size(distinct); ++j) {
      EXPECT_NE(distinct[i], distinct[j]) << i << " vs " << j;
    }
  }
}

TEST(LabelledHasher, OneCallPerPart) {
  const Bytes whole = {1, 2, 3};
  LabelledHasher split("vova/v1/test");
  split.add_part(ByteView(whole).first(1));
  split.add_part(ByteView(whole).subspan(1));
  EXPECT_NE(split.finish(), labelled_hash("vova/v1/test", {whole}));
}

// Expected keys come from the openssl command line; L is the label's hex,
// 766f76612f76312f746573742d6b6579 ("vova/v1/test-key", 16 bytes):
//   openssl kdf -keylen 32 -kdfopt digest:SHA384 -kdfopt hexsalt:$L
//     -kdfopt hexkey:<key> -kdfopt hexinfo:0010${L}<context> HKDF
// For the empty key, HKDF spelled out with HMAC (the same result as `hexkey:` above):
//   PRK=$(printf '' | openssl mac -digest SHA384 -macopt hexkey:$L HMAC)
//   printf '0010%s01' $L | xxd -r -p | openssl mac -digest SHA384 -macopt hexkey:$PRK HMAC
//   (first 32 bytes)
TEST(DeriveKey, EqualsHkdfSha384WithTheLabelAsSalt) {
  struct Case {
    const char* key;
    const char* context;
    const char* expected;
  };
  const Case cases[] = {
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "637478",
       "10d54c33c7ada55e186755b90e6977a059b9cf43944dcd434a83c6056a9cee6b"},
      {"", "", "d1ef96516e7b512b6322cad29e7274253e2437dbdbc14c522243e8a8a0dbc7a9"},
  };
  for (const Case& c : cases) {
    auto key = derive_key(from_hex(c.key), "vova/v1/test-key", from_hex(c.context));
    ASSERT_TRUE(key.has_value()) << c.key;
    EXPECT_EQ(to_hex(*key), c.expected);
  }
}

TEST(DeriveKey, LabelAndContextSeparateKeys) {
  const Bytes ikm(32, 0x42);
  const Bytes one = {0};
  const DerivedKey keys[] = {
      *derive_key(ikm, "vova/v1/test-key", {}),
      *derive_key(ikm, "vova/v1/test-key", one),
      *derive_key(ikm, "vova/v1/test-kez", {}),
  };
  EXPECT_NE(to_hex(keys[0]), to_hex(keys[1]));
  EXPECT_NE(to_hex(keys[0]), to_hex(keys[2]));
}

TEST(DeriveKey, AnyKeyMaterialLength) {
  for (size_t n : {0, 1, 48, 128, 1000}) {
    EXPECT_TRUE(derive_key(Bytes(n, 7), "vova/v1/test-key", {}).has_value()) << n;
  }
}

}  // namespace
}  // namespace vova
