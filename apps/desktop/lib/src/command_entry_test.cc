/*
 * Checks the exact texts of read_vova_call's failures and of the two text builders, and checks
 * that a well-formed payload hands cmd and args on as they are.
 */
#include "vova/desktop/command_entry.h"

#include <gtest/gtest.h>

namespace vova::desktop {
namespace {

// Each case fails on cmd except one: a string cmd with no args names the args key instead.
TEST(CommandEntry, ArgumentFailures) {
  const std::string pre = "invalid args `cmd` for command `vova`: ";
  struct Case {
    const char* payload;
    std::string text;
  } cases[] = {
      {R"({"args": {}})", pre + "command vova missing required key cmd"},
      {R"({})", pre + "command vova missing required key cmd"},
      {R"([1, 2])", pre + "command vova missing required key cmd"},
      {R"({"cmd": 5})", pre + "invalid type: integer `5`, expected a string"},
      {R"({"cmd": -2})", pre + "invalid type: integer `-2`, expected a string"},
      {R"({"cmd": 1.5})", pre + "invalid type: floating point `1.5`, expected a string"},
      {R"({"cmd": 5.0})", pre + "invalid type: floating point `5.0`, expected a string"},
      {R"({"cmd": null})", pre + "invalid type: unit value, expected a string"},
      {R"({"cmd": true})", pre + "invalid type: boolean `true`, expected a string"},
      {R"({"cmd": []})", pre + "invalid type: sequence, expected a string"},
      {R"({"cmd": {}})", pre + "invalid type: map, expected a string"},
      {R"({"cmd": "status"})",
       "invalid args `args` for command `vova`: command vova missing required key args"},
      {"not json", pre + "command vova expected a value for key cmd but the IPC call used a "
                         "bytes payload"},
  };
  for (const Case& c : cases) {
    auto r = read_vova_call(c.payload);
    ASSERT_FALSE(r) << c.payload;
    EXPECT_EQ(r.error(), c.text) << c.payload;
  }
}

TEST(CommandEntry, ArgsPassUnchanged) {
  // An empty cmd and a null args are both accepted, and the extra key is dropped.
  auto r = read_vova_call(R"({"cmd": "", "args": null, "extra": 1})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cmd, "");
  EXPECT_TRUE(r->args.is_null());
  r = read_vova_call(R"({"cmd": "unlock", "args": {"passphrase": "p"}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cmd, "unlock");
  EXPECT_EQ(r->args, (Json{{"passphrase", "p"}}));
}

// The builders word errors for other app commands too, using their own command and key names.
TEST(CommandEntry, OtherAppCommandsWordTheirArguments) {
  EXPECT_EQ(invalid_type_text("screen_protect", "on", Json("yes"), "a boolean"),
            "invalid args `on` for command `screen_protect`: invalid type: string \"yes\", "
            "expected a boolean");
  EXPECT_EQ(missing_key_text("screen_protect", "on"),
            "invalid args `on` for command `screen_protect`: command screen_protect missing "
            "required key on");
}

}  // namespace
}  // namespace vova::desktop
