// The onboarding journey in the real shell offscreen: the embedded page in the window
// "main", the program's command set behind the bridge and the API service over TLS. The
// test fills the fields and presses the buttons as a user would, then reads what the page
// shows and what the core reports.

#include <gtest/gtest.h>

#include <QJsonDocument>

#include "shell_window_fixture.h"

namespace vova::desktop {
namespace {

using ShellOnboarding = ShellWindowTest;

TEST_F(ShellOnboarding, CreateAccountThroughTheWindowThenStatus) {
  ASSERT_TRUE(wait_for("window.__heading() === 'Welcome' && !!window.vovaShell")) << headings();
  ASSERT_TRUE(press("Create a new account"));
  type("Email or username", "window-user");
  type("Password", "short");
  EXPECT_FALSE(press("Continue")) << "an 11-character password is refused";
  type("Password", "a long password");
  ASSERT_TRUE(press("Continue"));
  ASSERT_TRUE(wait_for("window.__heading().includes('Create your Vozero Identity')")) << headings();
  ASSERT_TRUE(press("Create my identity"));
  ASSERT_TRUE(wait_for("window.__heading() === 'Name this device'")) << headings();
  EXPECT_EQ(js("window.__field('Device name').value"), "\"My computer\"");
  ASSERT_TRUE(press("Continue"));
  ASSERT_TRUE(wait_for("window.__heading() === 'Protect this device'")) << headings();
  type("Device passphrase", "window passphrase");
  type("Confirm passphrase", "window passphrase");
  ASSERT_TRUE(wait_for("!window.__button('Create account').disabled"));
  ASSERT_TRUE(press("Create account"));
  ASSERT_TRUE(wait_for("window.__heading() === 'Your recovery key'")) << headings();
  const std::string key = js("document.querySelector('[aria-label=\"Recovery key\"]').textContent");
  EXPECT_GE(key.size(), 50u) << key;
  ASSERT_TRUE(press("I've saved it"));
  ASSERT_TRUE(wait_for("window.__heading() === 'Recovery is your responsibility'")) << headings();
  EXPECT_FALSE(press("Continue")) << "not acknowledged yet";
  js("document.querySelector('.check input').click(); 0");
  ASSERT_TRUE(wait_for("!window.__button('Continue').disabled"));
  ASSERT_TRUE(press("Continue"));
  ASSERT_TRUE(wait_for("window.__heading() === \"You're all set\"")) << headings();
  ASSERT_TRUE(press("Open Vozero"));
  ASSERT_TRUE(wait_for("document.querySelector('.nav[aria-current=\"true\"]')?.textContent === 'Home'"));

  js("window.__status = null; vovaShell.invoke('vova', {cmd: 'status', args: {}})"
     ".then((v) => window.__status = JSON.stringify(v), (e) => window.__status = String(e)); 0");
  ASSERT_TRUE(wait_for("window.__status !== null"));
  const Json status = Json::parse(Json::parse(js("window.__status")).get<std::string>());
  EXPECT_EQ(status["profile_exists"], true) << status.dump();
  EXPECT_EQ(status["unlocked"], true) << status.dump();
  ASSERT_TRUE(status["account"].is_object()) << status.dump();
  EXPECT_EQ(status["account"]["username"], "window-user") << status.dump();
}

}  // namespace
}  // namespace vova::desktop
