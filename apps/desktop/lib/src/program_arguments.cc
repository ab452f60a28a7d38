/*
 * Reads the program's command line and builds the texts it prints. read_program_arguments walks
 * argv from index 1, reading --help/-h, --version and --profile NAME, accepting and skipping Qt's
 * own options, and refusing anything else with a message. profile_data_home builds a named
 * profile's data folder from profile_dir_from_environment's result, and is_profile_name limits the
 * name that becomes that folder.
 */
#include "vova/desktop/program_arguments.h"

#include <algorithm>
#include <span>

#include "vova/desktop/app_config.h"
#include "vova/desktop/profile.h"

namespace vova::desktop {

bool is_profile_name(std::string_view name) {
  // 1 to 64 characters from letters, digits, '_' and '-'. With no '.' or '/', names such as ".."
  // or "a/b" can neither climb out nor nest folders.
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

namespace {

// Qt's own command-line options (QGuiApplication's, QApplication's and the X11 platform's),
// named without their dash; Qt reads them with one dash or two.
constexpr std::string_view kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "display", "geometry", "name", "title", "style", "stylesheet"};
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The option's name without its one or two dashes and without "=value"; empty for an
// argument that is no option.
std::string_view option_name(std::string_view arg) {
  // "-" and arguments without a dash give an empty name, and so does "--" once its dashes go; all
  // three reach the "unexpected argument" branch.
  if (arg.size() < 2 || arg[0] != '-') return {};
  arg.remove_prefix(arg[1] == '-' ? 2 : 1);
  // "--platform=offscreen" gives "platform"; without '=' find returns npos and the whole rest is
  // kept.
  return arg.substr(0, arg.find('='));
}

bool is_one_of(std::string_view name, std::span<const std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::expected<ProgramArguments, std::string> read_program_arguments(
    const std::vector<std::string>& argv) {
  ProgramArguments out;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    const std::string_view qt_name = option_name(arg);
    // Exact matches come first, so "--help" never reaches the Qt lists; "--profile=x" matches none
    // of them and, since "profile" is in no list, is an unknown option.
    if (arg == "--help" || arg == "-h") {
      out.help = true;
    } else if (arg == "--version") {
      out.version = true;
    } else if (arg == "--profile") {
      // The next argument must be a valid name; a later --profile replaces an earlier one.
      if (i + 1 == argv.size() || !is_profile_name(argv[i + 1])) {
        return std::unexpected("--profile needs a name of letters, digits, _ and - (at most 64)");
      }
      out.profile = argv[++i];
    } else if (qt_name == "webEngineArgs") {
      // Nothing after webEngineArgs is read, whatever it holds.
      break;
    } else if (is_one_of(qt_name, kQtOptionsWithValue)) {
      // Without "=value" the value is the next argument, which ++i steps over; when none is left
      // the option is refused, as for "-platform" alone.
      if (arg.find('=') == std::string::npos && ++i == argv.size()) {
        return std::unexpected(arg + " needs a value");
      }
    } else if (is_one_of(qt_name, kQtFlags) || qt_name.starts_with("qmljsdebugger")) {
      continue;
    } else if (qt_name.empty()) {
      return std::unexpected("unexpected argument: " + arg);
    } else {
      return std::unexpected("unknown option: " + arg);
    }
  }
  return out;
}

std::string window_title(const std::optional<std::string>& profile) {
  std::string title(kProductName);
  if (profile) title += " \u2014 " + *profile;
  return title;
}

std::string version_text() {
  return std::string(kProductName) + " " + std::string(kAppVersion) + "\n";
}

std::string help_text(std::string_view builtin_origin) {
  return std::string(kUsage) +
         "\n"
         "Opens the Vozero window: an end-to-end encrypted messenger with a file vault and calls.\n"
         "\n"
         "  --help          print this and end\n"
         "  --version       print the name and version and end\n"
         "  --profile NAME  run with a profile of its own (NAME: letters, digits, _ and -), its\n"
         "                  account and web engine files in the data folder's profiles/NAME; the\n"
         "                  window's title names it\n"
         "Qt's own options (-platform NAME and the rest) are accepted too.\n"
         "\n"
         "Environment:\n"
         "  XDG_DATA_HOME       the data folder's parent (~/.local/share when unset); the data\n"
         "                      folder is its com.vozero.desktop\n"
         "  VOVA_SERVER_ORIGIN  the server to talk to, an https origin or http://127.0.0.1:PORT\n"
         "                      (" + std::string(builtin_origin) + " when unset)\n"
         "  VOVA_TEST_CA_FILE   a PEM file of certificates trusted beside the built-in roots\n"
         "                      (a local test server's CA)\n";
}

std::expected<std::filesystem::path, std::string> profile_data_home(
    const std::function<const char*(const char*)>& getenv, std::string_view profile) {
  auto usual = profile_dir_from_environment(getenv);
  if (!usual) return std::unexpected(usual.error());
  // profile_dir_from_environment ends in the identifier's folder, then "profile".
  const std::filesystem::path app_data = usual->parent_path();
  // app_data ends in the identifier's folder. When it already lies in
  // <identifier>/profiles/<profile>, that folder is reused: with XDG_DATA_HOME
  // "/data/<identifier>/profiles/tess", app_data is ".../tess/<identifier>", its parents end in
  // "tess", "profiles" and the identifier, and ".../profiles/tess" comes back unchanged.
  if (app_data.parent_path().filename() == profile &&
      app_data.parent_path().parent_path().filename() == "profiles" &&
      app_data.parent_path().parent_path().parent_path().filename() == kAppIdentifier) {
    return app_data.parent_path();
  }
  // Otherwise the profile gets profiles/<profile> under the app data folder, e.g.
  // "/home/u/.local/share/<identifier>/profiles/tess" for HOME "/home/u".
  return app_data / "profiles" / profile;
}

}  // namespace vova::desktop
