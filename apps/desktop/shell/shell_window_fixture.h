// The program's window offscreen with the embedded page, the program's command set behind
// the bridge and the API service over TLS, for tests that drive the page as a user would:
// fields are filled and buttons pressed through small page-side helpers, then what the page
// shows and what the core reports are read back.
#pragma once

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

inline bool spin_until(const std::function<bool()>& done, int timeout_ms = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeout_ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

// Runs a script in the page and returns its value as JSON text.
inline std::string eval(QWebEnginePage* page, const QString& script) {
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
inline constexpr char kHelpers[] = R"(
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

class ShellWindowTest : public ::testing::Test {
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

}  // namespace vova::desktop
