/*
 * Checks the send-policy time bounds at their edges and beyond, the override that brinted applies,
 * how roriv_lines splits, trims and counts lines, and is_blank_text on Unicode white space. Each
 * table case runs once at the fixed kSendNow and either compares the copied fields or the whole
 * refusal text.
 */
#include "vova/client/messaging/send_policy.h"

#include <gtest/gtest.h>

#include <limits>

namespace vova::client {
namespace {

constexpr int64_t kSendNow = 1'700'000'000;
constexpr const char* kDeletion = "invalid input: deletion time must be between 30 seconds and 30 days from now";
constexpr const char* kRead = "invalid input: delete-after-reading time must be between 5 seconds and 30 days";

TEST(CheckSendPolicy, TimeLimits) {
  struct Case {
    std::optional<int64_t> expires_at;
    std::optional<uint64_t> read_delay;
    const char* refusal;  // nullptr: accepted
  };
  // 30 seconds and 2,592,000 seconds (30 days) from kSendNow are accepted, and one second less or
  // more is refused; the int64 extremes are refused without overflow, the minimum by at < now and
  // the maximum by the distance test.
  const Case cases[] = {
      {kSendNow + 30, std::nullopt, nullptr},
      {kSendNow + 2'592'000, std::nullopt, nullptr},
      {kSendNow + 29, std::nullopt, kDeletion},
      {kSendNow + 2'592'001, std::nullopt, kDeletion},
      {kSendNow - 100, std::nullopt, kDeletion},
      {std::numeric_limits<int64_t>::max(), std::nullopt, kDeletion},
      {std::numeric_limits<int64_t>::min(), std::nullopt, kDeletion},
      {std::nullopt, 5, nullptr},
      {std::nullopt, 2'592'000, nullptr},
      {std::nullopt, 4, kRead},
      {std::nullopt, 2'592'001, kRead},
      {std::nullopt, std::numeric_limits<uint64_t>::max(), kRead},
  };
  for (const Case& c : cases) {
    auto checked = check_send_policy({.expires_at = c.expires_at, .expire_after_read_secs = c.read_delay}, kSendNow);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(checked) << checked.error().message();
      EXPECT_EQ(checked->policy.expires_at, c.expires_at);
      EXPECT_EQ(checked->policy.expire_after_read_secs, c.read_delay);
    } else {
      // The expiry time is streamed so that a failing case can be told apart in the output.
      ASSERT_FALSE(checked) << c.expires_at.value_or(0);
      EXPECT_EQ(checked.error().message(), c.refusal);
    }
  }
}

TEST(CheckSendPolicy, HiddenLinesForceUltraAndEveryProtection) {
  // Without brinted, the requested level and only the requested flag come through.
  auto plain = check_send_policy({.no_copy = true, .level = kSuiteStrong}, kSendNow);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->suite, kSuiteStrong);
  EXPECT_EQ(plain->policy, (MessagePolicy{.no_copy = true}));

  // brinted lifts kSuiteBase to kSuiteUltra and turns on all four protections, though none was
  // asked for.
  auto hidden = check_send_policy({.level = kSuiteBase, .brinted = true}, kSendNow);
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->suite, kSuiteUltra);
  EXPECT_EQ(hidden->policy,
            (MessagePolicy{.read_once = true, .no_forward = true, .no_copy = true, .screen_protect = true}));
}

// Builds n lines "line0", "line1" and so on, each followed by between, so the text also ends with
// it.
std::string repeated_lines(size_t n, std::string_view between) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += "line" + std::to_string(i) + std::string(between);
  return text;
}

TEST(RorivLines, SplitTrimAndCount) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;  // empty: refused
  };
  // Trailing white space, a no-break space included, is cut while leading space stays; lines of
  // only white space, such as the ideographic space, are dropped, and a text with no other line is
  // refused.
  const Case cases[] = {
      {"one", {"one"}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\r\ntwo", {"one", "two"}},
      {"  lead  \t\n\n \u3000\nlast\u00a0", {"  lead", "last"}},
      {"\n \n\r\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    auto lines = roriv_lines(c.text);
    if (c.lines.empty()) {
      ASSERT_FALSE(lines) << c.text;
      EXPECT_EQ(lines.error().message(), "invalid input: an Rariv-Oduzeze message needs 1\u2013500 lines");
      continue;
    }
    ASSERT_TRUE(lines) << c.text;
    std::vector<std::string> got;
    for (const SecretText& line : *lines) got.emplace_back(line);
    EXPECT_EQ(got, c.lines) << c.text;
  }
  // The blank lines between the 500 do not count toward the cap, while a 501st line is refused.
  auto most = roriv_lines(repeated_lines(500, "\n \n"));
  ASSERT_TRUE(most);
  EXPECT_EQ(most->size(), 500u);
  EXPECT_FALSE(roriv_lines(repeated_lines(501, "\n")));
}

TEST(BlankText, UnicodeWhiteSpaceOnly) {
  EXPECT_TRUE(is_blank_text(""));
  EXPECT_TRUE(is_blank_text(" \t\r\n\u2003"));
  EXPECT_FALSE(is_blank_text(" x "));
}

}  // namespace
}  // namespace vova::client
