// Which IPC commands the page of the main window may call: the two app commands and the
// granted shell commands. Everything else is refused before it runs.
#pragma once

#include <string_view>

namespace vova::desktop {

enum class IpcCommand {
  Vova,
  ScreenProtect,
  DialogOpen,
  DialogSave,
  DialogMessage,
  UpdaterCheck,
  UpdaterDownloadAndInstall,
  ProcessExit,
  ProcessRestart,
  NotAllowed,  // a shell command ("plugin:…") outside the grants
  NotFound,    // no such app command
};

// Names are compared byte for byte.
IpcCommand admit_ipc_command(std::string_view name);

}  // namespace vova::desktop
