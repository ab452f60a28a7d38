// The Messages screen in the real window offscreen: a peer profile in the same process
// sends a view-once message whose sender forbade copying; the window's badge lights, the
// message opens through its button, the window's own select-all and copy take none of it,
// and a reply typed and sent with Enter reaches the peer.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "../lib/src/two_profiles_test_support.h"
#include "shell_window_fixture.h"

namespace vova::desktop {
namespace {

using testing::Device;
using testing::run;

class ShellMessages : public ShellWindowTest {
 protected:
  // Runs a command from the page through the window's bridge, as a screen would, for
  // setting up what the Messages screen does not own (the account, a contact).
  std::string page_command(const QString& cmd, const QString& args) {
    js("window.__reply = null; vovaShell.invoke('vova', {cmd: '" + cmd + "', args: " + args +
       "}).then((r) => window.__reply = JSON.stringify(r), (e) => window.__reply = 'error: ' + String(e)); 0");
    EXPECT_TRUE(wait_for("window.__reply !== null"));
    return js("window.__reply");
  }

  void open_shell(const QString& username) {
    ASSERT_TRUE(wait_for("!!window.vovaShell"));
    const auto made = page_command("create_account", "{passphrase: 'window passphrase', server: " +
                                                         quoted(QString::fromStdString(server_.origin())) + ", username: " +
                                                         quoted(username) + ", password: 'a long password', device_name: 'My PC'}");
    ASSERT_EQ(made.rfind("\"error", 0), std::string::npos) << made;
    window_->page()->triggerAction(QWebEnginePage::Reload);
    ASSERT_TRUE(wait_for("document.querySelector('.nav[aria-current=\"true\"]')?.textContent === 'Home'"));
  }

  bool click(const QString& selector) {
    return js("(() => { const e = document.querySelector(" + quoted(selector) + "); if (!e) return false; e.click(); return true; })()") ==
           "true";
  }
};

TEST_F(ShellMessages, ViewOnceNoCopyMessageAndAReply) {
  open_shell("window-user");
  Device peer;
  ASSERT_TRUE(run(peer.app, "create_account",
                  {{"passphrase", "correct horse"}, {"passphrase2", "correct horse"}, {"server", server_.origin()},
                   {"username", "peer-user"}, {"password", "a long password"}, {"device_name", "peer desk"}}));
  const auto added = run(peer.app, "add_contact", {{"username", "window-user"}});
  ASSERT_TRUE(added) << added.error();
  ASSERT_EQ(page_command("add_contact", "{username: 'peer-user'}").rfind("\"error", 0), std::string::npos);
  const auto contacts = run(peer.app, "contacts");
  ASSERT_TRUE(contacts && contacts->size() == 1);
  const std::string window_id = contacts->at(0).at("account_id");
  const auto direct = run(peer.app, "start_direct", {{"account_id", window_id}});
  ASSERT_TRUE(direct) << direct.error();
  const std::string conv = direct->at("conv");
  const auto sent = run(peer.app, "send",
                        {{"to", {window_id}}, {"conv", conv}, {"text", "look once"}, {"files", Json::array()},
                         {"level", "base"}, {"read_once", true}, {"expire_in", 0}, {"expire_after_read", 0},
                         {"no_forward", false}, {"no_copy", true}, {"screen_protect", false}, {"brinted", false}});
  ASSERT_TRUE(sent) << sent.error();

  ASSERT_TRUE(wait_for("!!document.querySelector('.nav .badge')")) << "the shell's sync lights the badge";
  ASSERT_TRUE(js("[...document.querySelectorAll('.nav')].find((b) => b.textContent.startsWith('Messages')).click(); true") == "true");
  ASSERT_TRUE(wait_for("!!document.querySelector('.chat-list .item')"));
  ASSERT_TRUE(click(".chat-list .item"));
  ASSERT_TRUE(wait_for("document.querySelector('.locked-msg b')?.textContent === 'View-once message'"));
  EXPECT_EQ(js("document.querySelector('.chat-body').textContent.includes('look once')"), "false") << "locked until opened";
  ASSERT_TRUE(press("Open"));
  ASSERT_TRUE(wait_for("document.querySelector('.bubble.nocopy')?.textContent.includes('look once') === true"));

  QGuiApplication::clipboard()->setText("before");
  window_->page()->triggerAction(QWebEnginePage::SelectAll);
  window_->page()->triggerAction(QWebEnginePage::Copy);
  spin_until([] { return false; }, 500);
  EXPECT_FALSE(QGuiApplication::clipboard()->text().contains("look once")) << "the window's copy takes none of it";
  EXPECT_EQ(js("!document.querySelector('.bubble.nocopy').firstElementChild.dispatchEvent("
               "new Event('copy', {bubbles: true, cancelable: true}))"),
            "true");

  js("(() => { const t = document.querySelector('.composer textarea');"
     "Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(t, 'from the window');"
     "t.dispatchEvent(new Event('input', {bubbles: true}));"
     "t.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true})); })(); 0");
  ASSERT_TRUE(wait_for("document.querySelector('.bubble.out')?.textContent.includes('from the window') === true"));
  EXPECT_TRUE(spin_until([&] {
    run(peer.app, "sync");
    const auto thread = run(peer.app, "messages", {{"conv", conv}});
    return thread && thread->dump().find("from the window") != std::string::npos;
  }));
}

}  // namespace
}  // namespace vova::desktop
