/*
 * Picks the profile folder from the environment: XDG_DATA_HOME when it is an absolute path, else
 * HOME's .local/share when HOME is absolute, with kAppIdentifier and "profile" below it.
 */
#include "vova/desktop/profile.h"

#include "vova/desktop/app_config.h"

namespace vova::desktop {

std::expected<std::filesystem::path, std::string> profile_dir_from_environment(
    const std::function<const char*(const char*)>& getenv) {
  std::filesystem::path data;
  const char* xdg = getenv("XDG_DATA_HOME");
  const char* home = getenv("HOME");
  // A relative or empty XDG_DATA_HOME is passed over: with "data" there and HOME "/home/u" the
  // result is /home/u/.local/share/<identifier>/profile.
  if (xdg != nullptr && xdg[0] == '/') {
    data = xdg;
  } else if (home != nullptr && home[0] == '/') {
    data = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::unexpected("app data dir");
  }
  return data / kAppIdentifier / "profile";
}

}  // namespace vova::desktop
