/*
 * Checks read_update_feed against the running version 0.1.4 with a table of feeds, then checks the
 * page object made by to_json. It also checks the ordering and the rejections of
 * parse_semantic_version. Each table case names its expectation in one string, which the loop
 * reads to choose between an offer, no update, or an exact error text.
 */
#include "vova/desktop/update_feed.h"

#include <gtest/gtest.h>

#include "vova/desktop/semantic_version.h"

namespace vova::desktop {
namespace {

// One feed case, with a name that shows up in the failure trace through SCOPED_TRACE.
struct FeedCase {
  const char* name;
  const char* feed;
  // Empty: no update. "https..." : the offered package's url. Anything else: the error.
  std::string expected;
};

TEST(UpdateFeed, Table) {
  const FeedCase cases[] = {
      {"platform entry", R"({"version":"0.1.5","platforms":{"linux-x86_64":{"url":"https://a/p","signature":"s"}}})", "https://a/p"},
      {"name instead of version", R"({"name":"0.2.0","platforms":{"linux-x86_64":{"url":"https://a/n","signature":"s"}}})", "https://a/n"},
      {"top level without platforms", R"({"version":"1.0.0","url":"https://a/top","signature":"s"})", "https://a/top"},
      {"platforms win over top level", R"({"version":"1.0.0","url":"https://a/top","signature":"s","platforms":{"linux-x86_64":{"url":"https://a/p","signature":"s"}}})", "https://a/p"},
      {"equal version", R"({"version":"0.1.4","url":"https://a/p","signature":"s"})", ""},
      {"older version", R"({"version":"0.1.3","url":"https://a/p","signature":"s"})", ""},
      {"pre-release of the running version", R"({"version":"0.1.4-rc.1","url":"https://a/p","signature":"s"})", ""},
      {"build part only", R"({"version":"0.1.4+7","url":"https://a/p","signature":"s"})", ""},
      {"older release needs no package", R"({"version":"0.0.9","platforms":{}})", ""},
      {"other platforms only", R"({"version":"0.1.5","platforms":{"windows-x86_64":{"url":"https://a/w","signature":"s"}}})", "update feed has no package for linux-x86_64"},
      {"missing signature", R"({"version":"0.1.5","platforms":{"linux-x86_64":{"url":"https://a/p"}}})", "update feed: the package has no \"signature\""},
      {"empty signature", R"({"version":"0.1.5","url":"https://a/p","signature":""})", "update feed: the package has no \"signature\""},
      {"missing url", R"({"version":"0.1.5","signature":"s"})", "update feed: the package has no \"url\""},
      {"no version", R"({"url":"https://a/p","signature":"s"})", "update feed: the version is not a semantic version"},
      {"version not semantic", R"({"version":"1.2","url":"https://a/p","signature":"s"})", "update feed: the version is not a semantic version"},
      {"version not text", R"({"version":5,"url":"https://a/p","signature":"s"})", "update feed: \"version\" is not text"},
      {"not JSON", "<html>", "update feed is not a JSON object"},
      {"not an object", "[1]", "update feed is not a JSON object"},
  };
  // The running version is fixed at 0.1.4, so 0.1.5, 0.2.0 and 1.0.0 are newer, while 0.1.4,
  // 0.1.3, 0.0.9 and 0.1.4-rc.1 are not.
  for (const FeedCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto offer = read_update_feed(c.feed, "0.1.4");
    // Expectations starting with "https" mean an offer whose url must match, as in "platforms win
    // over top level", where the entry's url beats the top-level one.
    if (c.expected.starts_with("https")) {
      // On an unexpected error, its text is printed to make the failing case readable.
      ASSERT_TRUE(offer.has_value()) << offer.error();
      ASSERT_TRUE(offer->has_value());
      EXPECT_EQ((*offer)->url, c.expected);
    } else if (c.expected.empty()) {
      // An empty expectation needs a success that holds no offer.
      ASSERT_TRUE(offer.has_value()) << offer.error();
      EXPECT_FALSE(offer->has_value());
    } else {
      // Any other expectation is the exact error text, which also pins down which check fails
      // first.
      ASSERT_FALSE(offer.has_value());
      EXPECT_EQ(offer.error(), c.expected);
    }
  }
}

TEST(UpdateFeed, OfferCarriesNotesAndDateForThePage) {
  auto offer = read_update_feed(
      R"({"version":"0.2.0","notes":"fixes","pub_date":"2026-12-01T10:00:00Z","url":"https://a/p","signature":"s"})",
      "0.1.4");
  // The outer expected must succeed and the inner optional must hold an offer before it is
  // dereferenced.
  ASSERT_TRUE(offer && *offer);
  EXPECT_EQ((*offer)->to_json("0.1.4"), (Json{{"version", "0.2.0"},
                                              {"currentVersion", "0.1.4"},
                                              {"body", "fixes"},
                                              {"date", "2026-12-01T10:00:00Z"}}));
}

// Adjacent pairs must compare strictly ascending. This covers numeric identifiers compared by
// value (beta.2 < beta.11, 0.1.4 < 0.1.10), a shorter pre-release ranking lower (alpha < alpha.1),
// a numeric identifier ranking below text (alpha.1 < alpha.beta), and a release outranking its
// pre-releases.
TEST(SemanticVersion, PrecedenceInOrder) {
  // Each is newer than the one before it.
  const char* ordered[] = {"0.1.4-alpha",   "0.1.4-alpha.1", "0.1.4-alpha.beta", "0.1.4-beta.2",
                           "0.1.4-beta.11", "0.1.4-rc.1",    "0.1.4",            "0.1.10",
                           "0.2.0",         "1.0.0",         "10.0.0"};
  for (size_t i = 1; i < std::size(ordered); ++i) {
    SCOPED_TRACE(ordered[i]);
    auto older = parse_semantic_version(ordered[i - 1]);
    auto newer = parse_semantic_version(ordered[i]);
    ASSERT_TRUE(older && newer);
    EXPECT_LT(*older, *newer);
  }
  // Build metadata after "+" plays no part in equality.
  EXPECT_EQ(*parse_semantic_version("1.2.3+a.b"), *parse_semantic_version("1.2.3"));
}

TEST(SemanticVersion, RefusesWhatIsNotOne) {
  // Rejects too few or too many parts, leading zeros in numbers and numeric pre-release
  // identifiers, empty pre-release, build or identifier parts, a "v" prefix, letters or
  // underscores where they are not allowed, and a major number too large to hold.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                           "1.2.3+", "v1.2.3", "1.2.x", "1.2.3-a_b", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(text)) << text;
  }
}

}  // namespace
}  // namespace vova::desktop
