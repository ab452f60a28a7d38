/*
 * Checks admit_ipc_command against every granted name and a set of refused ones, with one
 * expectation per case that prints the name on failure.
 */
#include "vova/desktop/ipc_permissions.h"

#include <gtest/gtest.h>

namespace vova::desktop {
namespace {

// Near misses matter. Ungranted actions of granted plugins, such as "plugin:updater|install", give
// NotAllowed. "Vova", "vova " and the empty name give NotFound, since matching is exact.
TEST(IpcPermissions, OnlyGrantedCommandsAreAdmitted) {
  struct Case {
    const char* name;
    IpcCommand want;
  } cases[] = {
      {"vova", IpcCommand::Vova},
      {"screen_protect", IpcCommand::ScreenProtect},
      {"plugin:dialog|open", IpcCommand::DialogOpen},
      {"plugin:dialog|save", IpcCommand::DialogSave},
      {"plugin:dialog|message", IpcCommand::DialogMessage},
      {"plugin:updater|check", IpcCommand::UpdaterCheck},
      {"plugin:updater|download_and_install", IpcCommand::UpdaterDownloadAndInstall},
      {"plugin:process|exit", IpcCommand::ProcessExit},
      {"plugin:process|restart", IpcCommand::ProcessRestart},
      {"plugin:dialog|ask", IpcCommand::NotAllowed},
      {"plugin:dialog|confirm", IpcCommand::NotAllowed},
      {"plugin:window|set_title", IpcCommand::NotAllowed},
      {"plugin:window|set_content_protected", IpcCommand::NotAllowed},
      {"plugin:webview|create_webview", IpcCommand::NotAllowed},
      {"plugin:updater|install", IpcCommand::NotAllowed},
      {"Vova", IpcCommand::NotFound},
      {"vova ", IpcCommand::NotFound},
      {"status", IpcCommand::NotFound},
      {"", IpcCommand::NotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(admit_ipc_command(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace vova::desktop
