// Where the account's profile folder is: the user's data folder, the application
// identifier, then "profile". Nothing is created here.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace vova::desktop {

// `getenv` reads one environment variable (null when unset). The data folder is
// $XDG_DATA_HOME when that is an absolute path, else $HOME/.local/share; with neither the
// result is the error "app data dir".
std::expected<std::filesystem::path, std::string> profile_dir_from_environment(
    const std::function<const char*(const char*)>& getenv);

}  // namespace vova::desktop
