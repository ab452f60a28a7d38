#include "vova/desktop/program_arguments.h"

#include <gtest/gtest.h>

#include <map>

namespace vova::desktop {
namespace {

using Args = std::vector<std::string>;

TEST(ProgramArguments, OursAmongQtsOwn) {
  struct Case {
    Args argv;
    bool version;
    std::optional<std::string> profile;
  } cases[] = {
      {{"vova_desktop"}, false, std::nullopt},
      {{"vova_desktop", "--version"}, true, std::nullopt},
      {{"vova_desktop", "--profile", "tess_2-b"}, false, "tess_2-b"},
      {{"vova_desktop", "-platform", "offscreen", "--profile", "x"}, false, "x"},
  };
  for (const Case& c : cases) {
    auto read = read_program_arguments(c.argv);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->version, c.version);
    EXPECT_EQ(read->profile, c.profile);
  }
}

// The name becomes a folder: nothing that climbs out of it or names another one.
TEST(ProgramArguments, ProfileNamesThatAreNoFolderNameAreRefused) {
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
  std::map<std::string, const char*> env = {{"HOME", "/home/u"}};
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
  EXPECT_EQ(*profile_data_home(getenv, "bo"), "/data/com.vozero.desktop/profiles/tess/com.vozero.desktop/profiles/bo");
  env.clear();
  EXPECT_EQ(profile_data_home(getenv, "tess").error(), "app data dir");
}

}  // namespace
}  // namespace vova::desktop
