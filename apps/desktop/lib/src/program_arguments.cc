#include "vova/desktop/program_arguments.h"

#include "vova/desktop/app_config.h"
#include "vova/desktop/profile.h"

namespace vova::desktop {

bool is_profile_name(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

std::expected<ProgramArguments, std::string> read_program_arguments(
    const std::vector<std::string>& argv) {
  ProgramArguments out;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (i > 0 && arg == "--version") {
      out.version = true;
    } else if (i > 0 && arg == "--profile") {
      if (i + 1 == argv.size() || !is_profile_name(argv[i + 1])) {
        return std::unexpected("--profile needs a name of letters, digits, _ and - (at most 64)");
      }
      out.profile = argv[++i];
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

std::expected<std::filesystem::path, std::string> profile_data_home(
    const std::function<const char*(const char*)>& getenv, std::string_view profile) {
  auto usual = profile_dir_from_environment(getenv);
  if (!usual) return std::unexpected(usual.error());
  // profile_dir_from_environment ends in the identifier's folder, then "profile".
  const std::filesystem::path app_data = usual->parent_path();
  if (app_data.parent_path().filename() == profile &&
      app_data.parent_path().parent_path().filename() == "profiles" &&
      app_data.parent_path().parent_path().parent_path().filename() == kAppIdentifier) {
    return app_data.parent_path();
  }
  return app_data / "profiles" / profile;
}

}  // namespace vova::desktop
