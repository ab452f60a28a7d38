// The window opens with the keyboard in the page: on a device with an account, the unlock
// screen's passphrase field takes what the user types before anything is clicked, as it
// does after "Lock now".

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "shell_window_fixture.h"
#include "vova/client/keystore/keystore.h"
#include "vova/client/keystore/state_file.h"

namespace vova::desktop {
namespace {

TEST(ShellFocus, TheUnlockScreensPassphraseFieldHasTheKeyboardWhenTheWindowOpens) {
  QTemporaryDir data;
  const auto profile = std::filesystem::path(data.path().toStdString()) / "profile";
  const auto files = client::account_file_paths(profile);
  auto keystore = client::create_keystore(files.keystore, client::passphrase_protector("right"), {});
  ASSERT_TRUE(keystore);
  client::State state;
  state.username = "alice";
  state.server = "https://server.test";
  ASSERT_TRUE(client::store_state(files.state, state, *keystore));

  auto config = build_app_config(embedded_page_assets(), "https://server.test", std::string(152, 'A'));
  ASSERT_TRUE(config) << config.error();
  MainWindow window(*config);
  AppState app_state(profile, desktop_commands());
  window.bridge()->set_app_state(&app_state);
  window.show();
  ASSERT_TRUE(spin_until([&] {
    eval(window.page(), kHelpers);
    return eval(window.page(), "window.__heading()") == "\"Unlock this device\"";
  }));
  EXPECT_EQ(eval(window.page(), "document.hasFocus()"), "true");
  EXPECT_EQ(eval(window.page(), "document.activeElement === window.__field('Device passphrase')"), "true");
}

}  // namespace
}  // namespace vova::desktop
