#include "vova/desktop/args.h"

#include <gtest/gtest.h>

namespace vova::desktop {
namespace {

TEST(Args, RequiredText) {
  const Json args = {{"s", "text"}, {"n", 5}, {"z", nullptr}, {"a", {"x"}}};
  EXPECT_EQ(*arg_str(args, "s"), "text");
  for (const char* key : {"n", "z", "a", "absent"}) {
    EXPECT_EQ(arg_str(args, key).error(), std::string("missing field ") + key);
  }
  EXPECT_EQ(arg_str(Json::array({"s"}), "s").error(), "missing field s");
  EXPECT_EQ(arg_str(Json(nullptr), "s").error(), "missing field s");
}

TEST(Args, ListsOptionalTextsAndBooleans) {
  const Json args = {{"mixed", {"a", 1, "b", nullptr}}, {"one", "a"}, {"t", true},
                     {"f", false},                       {"ts", "true"}, {"n", 1}};
  EXPECT_EQ(arg_list(args, "mixed"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(arg_list(args, "one").empty());
  EXPECT_TRUE(arg_list(args, "absent").empty());
  EXPECT_EQ(arg_opt_str(args, "one"), "a");
  EXPECT_EQ(arg_opt_str(args, "n"), std::nullopt);
  EXPECT_TRUE(arg_bool(args, "t"));
  for (const char* key : {"f", "ts", "n", "absent"}) EXPECT_FALSE(arg_bool(args, key)) << key;
}

}  // namespace
}  // namespace vova::desktop
