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

// Hands the file to "xdg-open" as one absolute path only when a viewer shows it: its name
// gives an image, audio, video, PDF or plain-text type, and it is neither executable nor
// a script or program by its first bytes. For anything else, and anything that is not a
// regular file, its folder is opened instead; no mode is changed. A folder opens itself.
void open_with_shell(const std::filesystem::path& file, const Launcher& launch);

}  // namespace vova::desktop
