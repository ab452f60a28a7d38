#include "vova/desktop/open_with_shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <string_view>
#include <thread>

extern char** environ;

namespace vova::desktop {
namespace {

namespace fs = std::filesystem;

// Extensions that desktops run or install rather than show, compared in lower case.
constexpr std::array<std::string_view, 14> kRunnableExtensions = {
    ".desktop", ".sh", ".bash", ".zsh", ".ksh", ".csh", ".py",
    ".pl",      ".rb", ".run",  ".bin", ".appimage", ".jar", ".exe"};

bool runnable_extension(const fs::path& file) {
  std::string extension = file.extension().string();
  std::ranges::transform(extension, extension.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::ranges::find(kRunnableExtensions, extension) != kRunnableExtensions.end();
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
  return !runnable_extension(file) && !runnable_content(file);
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
