// The program's command-line arguments, read before the application object exists (so
// they are answered without a display):
//   --help          prints the options and ends the program
//   --version       prints the product name and version and ends the program
//   --profile NAME  runs with a profile of its own, named in the window's title
// and Qt's own options (-platform NAME and the rest, with one dash or two), which are left
// to Qt; everything after --webEngineArgs is the web engine's. Anything else is refused.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vova::desktop {

struct ProgramArguments {
  bool help = false;
  bool version = false;
  std::optional<std::string> profile;
};

// A profile name is 1 to 64 letters, digits, "_" and "-": it becomes a folder name.
bool is_profile_name(std::string_view name);

std::expected<ProgramArguments, std::string> read_program_arguments(
    const std::vector<std::string>& argv);

// "Vozero", or "Vozero — NAME" for a run with a profile of its own.
std::string window_title(const std::optional<std::string>& profile);

// What --version prints: "Vozero 0.1.4" and a line end.
std::string version_text();

// The usage line, printed alone after a refused argument.
inline constexpr char kUsage[] = "usage: vova_desktop [--help] [--version] [--profile NAME]\n";

// What --help prints: the usage line, the options and the environment variables the program
// reads; `builtin_origin` is the server it talks to when VOVA_SERVER_ORIGIN is not set.
std::string help_text(std::string_view builtin_origin);

// The data folder of a named profile's run: the program's usual data folder (see
// profile_dir_from_environment), then "profiles" and the name. The run uses it as its
// XDG_DATA_HOME, so the account and the web engine's files of the profile live there. A run
// whose XDG_DATA_HOME is that folder already (a restart after an update inherits it) keeps it.
std::expected<std::filesystem::path, std::string> profile_data_home(
    const std::function<const char*(const char*)>& getenv, std::string_view profile);

}  // namespace vova::desktop
