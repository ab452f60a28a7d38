/*
 * Tests the argument readers: required and optional texts, lists, booleans, and wiping texts in a
 * value nested at any depth.
 */
#include "vova/desktop/args.h"

#include <gtest/gtest.h>

namespace vova::desktop {
namespace {

TEST(Args, RequiredText) {
  const Json args = {{"s", "text"}, {"n", 5}, {"z", nullptr}, {"a", {"x"}}};
  EXPECT_EQ(*arg_str(args, "s"), "text");
  // A number, a null and an array all give the same error as an absent key.
  for (const char* key : {"n", "z", "a", "absent"}) {
    EXPECT_EQ(arg_str(args, key).error(), std::string("missing field ") + key);
  }
  // Arguments that are an array or null have no members at all.
  EXPECT_EQ(arg_str(Json::array({"s"}), "s").error(), "missing field s");
  EXPECT_EQ(arg_str(Json(nullptr), "s").error(), "missing field s");
}

TEST(Args, ListsOptionalTextsAndBooleans) {
  const Json args = {{"mixed", {"a", 1, "b", nullptr}}, {"one", "a"}, {"t", true},
                     {"f", false},                       {"ts", "true"}, {"n", 1}};
  EXPECT_EQ(arg_list(args, "mixed"), (std::vector<std::string>{"a", "b"}));
  // A single string is not wrapped into a one-element list.
  EXPECT_TRUE(arg_list(args, "one").empty());
  EXPECT_TRUE(arg_list(args, "absent").empty());
  EXPECT_EQ(arg_opt_str(args, "one"), "a");
  EXPECT_EQ(arg_opt_str(args, "n"), std::nullopt);
  EXPECT_TRUE(arg_bool(args, "t"));
  for (const char* key : {"f", "ts", "n", "absent"}) EXPECT_FALSE(arg_bool(args, key)) << key;
}

// The page chooses the shape of the value: texts are wiped wherever they sit, also a
// million arrays deep, without running out of stack.
TEST(Args, WipesTextsAtAnyDepth) {
  // Depth zero puts "deepest" straight into the list; a million arrays checks that wiping needs no
  // recursion.
  for (size_t depth : {size_t{0}, size_t{3}, size_t{1'000'000}}) {
    Json value = {{"passphrase", "secret"}, {"list", {"one", 2, {{"k", "two"}}}}};
    Json* innermost = &value["list"];
    // At depth 3 the list becomes ["one", 2, {"k": "two"}, [[["deepest"]]]], and innermost points
    // at the array holding "deepest".
    for (size_t i = 0; i < depth; ++i) {
      innermost->push_back(Json::array());
      innermost = &innermost->back();
    }
    innermost->push_back("deepest");
    wipe_texts(value);
    EXPECT_EQ(value["passphrase"], "") << depth;
    EXPECT_EQ(value["list"][0], "") << depth;
    // Numbers are left alone; only strings are emptied.
    EXPECT_EQ(value["list"][1], 2) << depth;
    EXPECT_EQ(value["list"][2]["k"], "") << depth;
    EXPECT_EQ(innermost->back(), "") << depth;
  }
}

}  // namespace
}  // namespace vova::desktop
