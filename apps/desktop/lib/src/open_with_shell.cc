#include "vova/desktop/open_with_shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "vova/client/vault/file_naming.h"

extern char** environ;

namespace vova::desktop {
namespace {

namespace fs = std::filesystem;

// What a viewer shows, by the content type the file's name gives (the type the page
// names too): images, audio, video, PDF and plain text. The program a desktop picks for any
// other type may run, install or script it: a package, a shortcut, a launch file, an HTML
// page or an SVG image with script in it on file://.
bool viewable_type(const fs::path& file) {
  const std::optional<std::string> type = client::mime_for_path(file.filename().string());
  if (!type || *type == "image/svg+xml") return false;
  return type->starts_with("image/") || type->starts_with("audio/") || type->starts_with("video/") ||
         *type == "application/pdf" || *type == "text/plain";
}

// A script ("#!") or an ELF program, whatever its name and mode.
bool runnable_content(const fs::path& file) {
  std::array<char, 4> head{};
  std::ifstream in(file, std::ios::binary);
  in.read(head.data(), head.size());
  const std::string_view read(head.data(), static_cast<size_t>(in.gcount()));
  return read.starts_with("#!") || read.starts_with("\x7f" "ELF");
}

bool safe_to_hand_over(const fs::path& file) {
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (error) return false;
  if (fs::is_directory(status)) return true;
  if (!fs::is_regular_file(status)) return false;
  constexpr fs::perms kAnyExecute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  if ((status.permissions() & kAnyExecute) != fs::perms::none) return false;
  return viewable_type(file) && !runnable_content(file);
}

}  // namespace

Launcher process_launcher() {
  return [](const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return;
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  };
}

void open_with_shell(const fs::path& file, const Launcher& launch) {
  std::error_code error;
  // Absolute, so that no path can read as an option of the launcher.
  fs::path target = fs::absolute(file, error);
  if (error) return;
  if (!safe_to_hand_over(target)) target = target.parent_path();
  launch({"xdg-open", target.string()});
}

}  // namespace vova::desktop
