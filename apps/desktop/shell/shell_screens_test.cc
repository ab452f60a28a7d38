// The shell's screens in the real window offscreen, where the page's dialogs and dropped
// files are native: a drop on Home opens Send with the dropped paths, and the question
// before a new recovery key is a native message box whose answer decides.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

#include "shell_window_fixture.h"

namespace vova::desktop {
namespace {

constexpr char kCurrentRoute[] = "document.querySelector('.nav[aria-current=\"true\"]')?.textContent";

class ShellScreens : public ShellWindowTest {
 protected:
  // An account made through the command, then the page loaded again so that the root finds
  // it unlocked and shows the shell on Home.
  void open_shell() {
    ASSERT_TRUE(wait_for("!!window.vovaShell"));
    js("window.__made = null; vovaShell.invoke('vova', {cmd: 'create_account', args: {passphrase: 'window passphrase', "
       "server: " + quoted(QString::fromStdString(server_.origin())) +
       ", username: 'screens-user', password: 'a long password', device_name: 'My PC'}})"
       ".then(() => window.__made = 'ok', (e) => window.__made = String(e)); 0");
    ASSERT_TRUE(wait_for("window.__made !== null"));
    ASSERT_EQ(js("window.__made"), "\"ok\"");
    window_->page()->triggerAction(QWebEnginePage::Reload);
    ASSERT_TRUE(wait_for(QString(kCurrentRoute) + " === 'Home'"));
  }

  std::string route() { return js(kCurrentRoute); }

  void drop(const QStringList& paths) { emit window_->bridge()->nativeDrop("drop", paths); }

  // The message box the page asked for, once it is open.
  QMessageBox* message_box() {
    QMessageBox* box = nullptr;
    spin_until([&] {
      const auto boxes = window_->findChildren<QMessageBox*>();
      for (auto* b : boxes) {
        if (b->isVisible()) box = b;
      }
      return box != nullptr;
    });
    return box;
  }
};

TEST_F(ShellScreens, DropOnHomeOpensSendWithThePaths) {
  open_shell();
  ASSERT_TRUE(wait_for("!!document.querySelector('.drop')"));
  drop({});
  spin_until([] { return false; }, 500);
  EXPECT_EQ(route(), "\"Home\"") << "a drop without paths changes nothing";
  // The page subscribes to drops once Home is shown; a drop before that reaches no one.
  EXPECT_TRUE(spin_until([&] {
    drop({"/tmp/one.txt", "/tmp/two.pdf"});
    spin_until([] { return false; }, 100);
    return route() == "\"Send\"";
  }));
}

TEST_F(ShellScreens, NewRecoveryKeyAsksNativelyAndStaysUntilSaved) {
  open_shell();
  ASSERT_TRUE(wait_for("!!document.querySelector('.banner.warn')")) << "the new account's key is not acknowledged";
  ASSERT_TRUE(press("Settings"));
  ASSERT_TRUE(wait_for("!!window.__button('Create new recovery key') && !window.__button('Create new recovery key').disabled"));

  ASSERT_TRUE(press("Create new recovery key"));
  QMessageBox* box = message_box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text().toStdString(), "Create a new recovery key? Your old one will stop working.");
  box->button(QMessageBox::Cancel)->click();
  spin_until([] { return false; }, 500);
  EXPECT_EQ(js("document.querySelectorAll('[role=dialog]').length"), "0") << "cancelling sends nothing";

  ASSERT_TRUE(press("Create new recovery key"));
  box = message_box();
  ASSERT_NE(box, nullptr);
  box->button(QMessageBox::Ok)->click();
  ASSERT_TRUE(wait_for("!!document.querySelector('[aria-label=\"Recovery key\"]')"));
  js("document.querySelector('.modal-bg').dispatchEvent(new MouseEvent('mousedown', {bubbles: true})); 0");
  spin_until([] { return false; }, 300);
  EXPECT_EQ(js("document.querySelectorAll('[role=dialog]').length"), "1") << "the backdrop keeps the key";
  ASSERT_TRUE(press("I've saved it"));
  ASSERT_TRUE(wait_for("document.querySelectorAll('[role=dialog]').length === 0"));
  ASSERT_TRUE(press("Home"));
  EXPECT_TRUE(wait_for("!document.querySelector('.banner.warn')")) << "Home follows the status read on closing";
}

}  // namespace
}  // namespace vova::desktop
