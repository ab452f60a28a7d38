// Opening a saved file with the program the desktop associates with its type.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vova::desktop {

// Starts a program from its argument vector (argv[0] looked up in PATH) without a shell
// and without waiting for it; a failure to start is ignored.
using Launcher = std::function<void(const std::vector<std::string>& argv)>;

// The launcher of the program: posix_spawnp, the child reaped in the background.
Launcher process_launcher();

// Hands the file to "xdg-open" as one absolute path. A file that would run rather than
// open (an executable, a script, a .desktop entry) is never handed over, and no mode is
// changed: its folder is opened instead. Anything that is not a regular file or a folder
// is treated the same way.
void open_with_shell(const std::filesystem::path& file, const Launcher& launch);

}  // namespace vova::desktop
