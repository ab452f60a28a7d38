/*
 * Tests read_program_arguments, the profile name rules, and the title, version, help and folder
 * built from them. Accepted command lines must give the listed help, version and profile values;
 * refused ones must give exactly the listed message. profile_data_home runs against a fake
 * environment kept in a map, including a data home that already is a profile's folder.
 */
#include "vova/desktop/program_arguments.h"

#include <gtest/gtest.h>

#include <map>

namespace vova::desktop {
namespace {

using Args = std::vector<std::string>;

TEST(ProgramArguments, OursAmongQtsOwn) {
  struct Case {
    Args argv;
    bool help;
    bool version;
    std::optional<std::string> profile;
  } cases[] = {
      {{"vova_desktop"}, false, false, std::nullopt},
      {{"vova_desktop", "--help"}, true, false, std::nullopt},
      {{"vova_desktop", "-h"}, true, false, std::nullopt},
      {{"vova_desktop", "--version"}, false, true, std::nullopt},
      {{"vova_desktop", "--profile", "tess_2-b"}, false, false, "tess_2-b"},
      {{"vova_desktop", "-platform", "offscreen", "--profile", "x"}, false, false, "x"},
      {{"vova_desktop", "--platform=offscreen", "-reverse", "--help"}, true, false, std::nullopt},
      {{"vova_desktop", "-style", "fusion", "-qmljsdebugger=port:1"}, false, false, std::nullopt},
      // The engine's arguments are not ours to read.
      {{"vova_desktop", "--webEngineArgs", "--bogus", "x"}, false, false, std::nullopt},
  };
  // "-platform offscreen" consumes its value, so "--profile x" after it is still read;
  // "-qmljsdebugger=port:1" passes by its prefix; "--bogus" and "x" after "--webEngineArgs" are
  // never read.
  for (const Case& c : cases) {
    auto read = read_program_arguments(c.argv);
    ASSERT_TRUE(read) << c.argv.back() << ": " << read.error();
    EXPECT_EQ(read->help, c.help) << c.argv.back();
    EXPECT_EQ(read->version, c.version) << c.argv.back();
    EXPECT_EQ(read->profile, c.profile) << c.argv.back();
  }
}

// What the program says before it ends with 2 (run.cc adds the usage line).
TEST(ProgramArguments, UnknownArgumentsAreRefusedByName) {
  struct Case {
    Args argv;
    std::string error;
  } cases[] = {
      {{"p", "--bogus"}, "unknown option: --bogus"},
      {{"p", "-x"}, "unknown option: -x"},
      {{"p", "--help", "--versions"}, "unknown option: --versions"},
      {{"p", "notes.txt"}, "unexpected argument: notes.txt"},
      {{"p", "-"}, "unexpected argument: -"},
      {{"p", "-platform"}, "-platform needs a value"},
  };
  // The loop stops at the first bad argument, so "--versions" is refused even after a valid
  // "--help"; "-" has no option name and counts as an unexpected argument.
  for (const Case& c : cases) {
    auto read = read_program_arguments(c.argv);
    ASSERT_FALSE(read) << c.error;
    EXPECT_EQ(read.error(), c.error);
  }
}

// The name becomes a folder: nothing that climbs out of it or names another one.
TEST(ProgramArguments, ProfileNamesThatAreNoFolderNameAreRefused) {
  // A lone "--profile" lacks a name; "", "..", "a/b" and "tess " break the character rules; 65
  // characters is one too many, while 64 pass below.
  for (const Args& argv : {Args{"p", "--profile"}, Args{"p", "--profile", ""}, Args{"p", "--profile", ".."},
                           Args{"p", "--profile", "a/b"}, Args{"p", "--profile", "tess "},
                           Args{"p", "--profile", std::string(65, 'a')}}) {
    EXPECT_FALSE(read_program_arguments(argv)) << argv.back();
  }
  EXPECT_TRUE(read_program_arguments({"p", "--profile", std::string(64, 'a')}));
}

TEST(ProgramArguments, TitleVersionAndTheProfilesDataFolder) {
  EXPECT_EQ(window_title(std::nullopt), "Vozero");
  EXPECT_EQ(window_title("tess"), "Vozero \u2014 tess");
  EXPECT_EQ(version_text(), "Vozero 0.1.4\n");
  const std::string help = help_text("https://server.test");
  EXPECT_TRUE(help.starts_with(kUsage));
  for (const char* named : {"--profile NAME", "--version", "VOVA_SERVER_ORIGIN", "VOVA_TEST_CA_FILE",
                            "XDG_DATA_HOME", "(https://server.test when unset)"}) {
    EXPECT_NE(help.find(named), std::string::npos) << named;
  }
  std::map<std::string, const char*> env = {{"HOME", "/home/u"}};
  // Names missing from the map give nullptr, as an unset variable would.
  auto getenv = [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second;
  };
  EXPECT_EQ(*profile_data_home(getenv, "tess"), "/home/u/.local/share/com.vozero.desktop/profiles/tess");
  env["XDG_DATA_HOME"] = "/data";
  EXPECT_EQ(*profile_data_home(getenv, "tess"), "/data/com.vozero.desktop/profiles/tess");
  // A restart inherits the folder: it is not nested again.
  env["XDG_DATA_HOME"] = "/data/com.vozero.desktop/profiles/tess";
  EXPECT_EQ(*profile_data_home(getenv, "tess"), "/data/com.vozero.desktop/profiles/tess");
  // With a different profile the reuse check fails, so the new profiles folder nests inside the
  // inherited one.
  EXPECT_EQ(*profile_data_home(getenv, "bo"), "/data/com.vozero.desktop/profiles/tess/com.vozero.desktop/profiles/bo");
  env.clear();
  // With neither XDG_DATA_HOME nor HOME set there is no data folder at all.
  EXPECT_EQ(profile_data_home(getenv, "tess").error(), "app data dir");
}

}  // namespace
}  // namespace vova::desktop
