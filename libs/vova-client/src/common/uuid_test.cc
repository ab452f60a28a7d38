/*
 * Checks that every accepted UUID spelling gives the same bytes while near misses are refused, and
 * that generated ids are canonical version-4 text that does not repeat.
 */
#include "vova/client/common/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace vova::client {
namespace {

TEST(Uuid, StandardFormsParseToTheBytesOfTheText) {
  const std::string id = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
  const UuidBytes expected{0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78,
                           0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};
  for (const std::string& form : {id, std::string("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"),
                                 std::string("0f1e2d3c4b5a69788796a5b4c3d2e1f0"),
                                 std::string("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"),
                                 std::string("URN:UUID:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0")}) {
    EXPECT_EQ(parse_uuid(form), expected) << form;
  }
  EXPECT_EQ(canonical_uuid_text(expected), id);
  // Each bad text breaks one rule: empty, one digit short, a wrong separator, braces around the
  // bare form, a non-hex digit, braces after the URN prefix, or a trailing blank.
  for (const std::string bad : {"", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f",
                                "0f1e2d3c_4b5a-6978-8796-a5b4c3d2e1f0",
                                "{0f1e2d3c4b5a69788796a5b4c3d2e1f0}",
                                "0g1e2d3c4b5a69788796a5b4c3d2e1f0",
                                "urn:uuid:{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}",
                                "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0 "}) {
    EXPECT_EQ(parse_uuid(bad), std::nullopt) << bad;
  }
  EXPECT_TRUE(is_canonical_uuid(id));
  // Upper case parses, but it is not the canonical form.
  EXPECT_FALSE(is_canonical_uuid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"));
  EXPECT_FALSE(is_canonical_uuid("0f1e2d3c4b5a69788796a5b4c3d2e1f0"));
}

TEST(Uuid, NewIdsAreCanonicalVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 32; ++i) {
    auto id = new_random_uuid();
    ASSERT_TRUE(id);
    EXPECT_TRUE(is_canonical_uuid(*id)) << *id;
    // Index 14 is the first digit of the third group, which carries the version.
    EXPECT_EQ((*id)[14], '4') << *id;
    // Index 19 is the first digit of the fourth group, which carries the variant.
    EXPECT_NE(std::string("89ab").find((*id)[19]), std::string::npos) << *id;
    seen.insert(*id);
  }
  EXPECT_EQ(seen.size(), 32u);
}

}  // namespace
}  // namespace vova::client
