// The onboarding journey in the real shell offscreen: the embedded page in the window
// "main", the program's command set behind the bridge and the API service over TLS. The
// test fills the fields and presses the buttons as a user would, then reads what the page
// shows and what the core reports.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <functional>

#include "app_page.h"
#include "bridge.h"
#include "main_window.h"
#include "vova/desktop/app_state.h"
#include "vova/desktop/desktop_commands.h"
#include "vova/desktop/page_assets.h"
#include "vova/test_server/api_service.h"
#include "vova/test_server/test_pki.h"

namespace vova::desktop {
namespace {

bool spin_until(const std::function<bool()>& done, int timeout_ms = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeout_ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

// Runs a script in the page and returns its value as JSON text.
std::string eval(QWebEnginePage* page, const QString& script) {
  bool done = false;
  QString out;
  page->runJavaScript(script, [&](const QVariant& v) {
    out = QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{v}).toJson(QJsonDocument::Compact));
    done = true;
  });
  spin_until([&] { return done; });
  return out.mid(1, out.size() - 2).toStdString();
}

// Page-side helpers: a field is found by its label's text, a button by its text. Values go
// in through the input's own setter and an input event, the way typing reaches React.
constexpr char kHelpers[] = R"(
window.__field = (label) => {
  const l = [...document.querySelectorAll('label')].find((e) => e.textContent.trim() === label);
  return l && document.getElementById(l.htmlFor);
};
window.__type = (label, text) => {
  const input = window.__field(label);
  const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(input, text);
  input.dispatchEvent(new Event('input', { bubbles: true }));
  return true;
};
window.__button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
window.__press = (text) => { const b = window.__button(text); if (!b || b.disabled) return false; b.click(); return true; };
window.__heading = () => [...document.querySelectorAll('h2')].map((h) => h.textContent).join('|');
0
)";

class ShellOnboarding : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << "test server";
    auto config = build_app_config(embedded_page_assets(), server_.origin(), std::string(152, 'A'));
    ASSERT_TRUE(config) << config.error();
    CommandOptions options;
    options.transport.extra_roots_pem = std::string(test_server::kTestCaPem);
    window_ = std::make_unique<MainWindow>(*config);
    state_ = std::make_unique<AppState>(std::filesystem::path(data_.path().toStdString()) / "profile",
                                        desktop_commands(options));
    window_->bridge()->set_app_state(state_.get());
    window_->show();
  }

  std::string js(const QString& script) { return eval(window_->page(), script); }

  // Waits until the script's value is true, then returns whether it became so.
  bool wait_for(const QString& script) {
    return spin_until([&] {
      js(kHelpers);
      return js(script) == "true";
    });
  }

  // A JavaScript string literal of the text.
  static QString quoted(QString text) { return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"; }
  bool press(const QString& text) { return js("window.__press(" + quoted(text) + ")") == "true"; }
  void type(const QString& label, const QString& text) {
    EXPECT_EQ(js("window.__type(" + quoted(label) + ", " + quoted(text) + ")"), "true") << label.toStdString();
  }
  std::string headings() { return js("window.__heading()"); }

  test_server::TestServer server_;
  test_server::ApiService service_{server_};
  QTemporaryDir data_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<AppState> state_;
};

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
