/*
 * Maps an IPC command name to the IpcCommand it may run. An exact, case-sensitive match in kGrants
 * admits it, any other name starting with "plugin:" is NotAllowed, and every other name is
 * NotFound.
 */
#include "vova/desktop/ipc_permissions.h"

namespace vova::desktop {
namespace {

struct Grant {
  std::string_view name;
  IpcCommand command;
};

constexpr Grant kGrants[] = {
    {"vova", IpcCommand::Vova},
    {"screen_protect", IpcCommand::ScreenProtect},
    {"plugin:dialog|open", IpcCommand::DialogOpen},
    {"plugin:dialog|save", IpcCommand::DialogSave},
    {"plugin:dialog|message", IpcCommand::DialogMessage},
    {"plugin:updater|check", IpcCommand::UpdaterCheck},
    {"plugin:updater|download_and_install", IpcCommand::UpdaterDownloadAndInstall},
    {"plugin:process|exit", IpcCommand::ProcessExit},
    {"plugin:process|restart", IpcCommand::ProcessRestart},
};

}  // namespace

IpcCommand admit_ipc_command(std::string_view name) {
  for (const Grant& g : kGrants) {
    if (g.name == name) return g.command;
  }
  // For example, "plugin:dialog|ask" gives NotAllowed and "status" gives NotFound.
  return name.starts_with("plugin:") ? IpcCommand::NotAllowed : IpcCommand::NotFound;
}

}  // namespace vova::desktop
