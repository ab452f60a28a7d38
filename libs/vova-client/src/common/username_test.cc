#include "vova/client/common/username.h"

#include <gtest/gtest.h>

namespace vova::client {
namespace {

TEST(Username, TrimsUnicodeBlanksAndLowerCasesEveryScript) {
  const struct {
    std::string typed;
    std::string stored;
  } cases[] = {
      {"  Alice\t\n", "alice"},
      {"\u3000\u00a0BOB\u2003", "bob"},                   // ideographic and other wide blanks
      {"J\u00dcRGEN", "j\u00fcrgen"},                      // two-byte scalars
      {"\u0394\u0395\u039b\u03a4\u0391", "\u03b4\u03b5\u03bb\u03c4\u03b1"},
      {"\u0416\u0423\u041a", "\u0436\u0443\u043a"},
      {"\U00010400x", "\U00010428x"},                      // four-byte scalars (Deseret)
      {"a b", "a b"},                                      // inner blanks stay
      {"", ""},
      {" \t ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalized_username(c.typed), c.stored) << c.typed;
}

TEST(Username, KeepsBytesThatAreNotUtf8) {
  const struct {
    std::string typed;
    std::string stored;
  } cases[] = {
      {"A\x80Z", "a\x80z"},          // stray continuation byte
      {"\xc0\x81Q", "\xc0\x81q"},    // overlong form
      {"\xed\xa0\x80", "\xed\xa0\x80"},  // encoded surrogate
      {"X\xc3", "x\xc3"},            // sequence cut at the end
      {"\xf5\x80\x80\x80", "\xf5\x80\x80\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalized_username(c.typed), c.stored);
}

}  // namespace
}  // namespace vova::client
