// The program's window offscreen with the embedded page, the program's command set behind
// the bridge and the API service over TLS, for tests that drive the page as a user would:
// fields are filled and buttons pressed through small page-side helpers, then what the page
// shows and what the core reports are read back.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>

#include "app_page.h"
#include "bridge.h"
#include "main_window.h"
#include "shell_dialog_answers.h"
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
if (!window.__toasts && document.body) {
  window.__toasts = [];
  new MutationObserver(() => {
    const t = document.querySelector('.toast');
    const entry = t && `${t.classList.contains('err') ? 'error: ' : ''}${t.textContent}`;
    if (entry && window.__toasts.at(-1) !== entry) window.__toasts.push(entry);
  }).observe(document.body, { childList: true, subtree: true, characterData: true });
}
0
)";

// The last core calls the window made, with their replies or errors, for failure messages.
// Commands run on the account's and the openers' threads.
class CallLog {
 public:
  // The same commands, each telling this log how it ended.
  CommandSet wrap(CommandSet set) {
    for (auto& [name, command] : set.account_commands) {
      command = [this, name, inner = std::move(command)](client::Client& client, const Json& args) {
        CommandResult result = inner(client, args);
        add(name, result ? result->dump() : "error: " + result.error());
        return result;
      };
    }
    for (auto& [name, opener] : set.openers) {
      opener = [this, name, inner = std::move(opener)](const ProfileHold& hold, const Json& args) {
        auto opened = inner(hold, args);
        add(name, opened ? opened->reply.dump() : "error: " + opened.error());
        return opened;
      };
    }
    return set;
  }

  std::string text() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const std::string& line : lines_) out += "  " + line + "\n";
    return out.empty() ? "  none\n" : out;
  }

 private:
  static constexpr size_t kKept = 20;
  static constexpr size_t kReplyChars = 300;

  void add(const std::string& name, std::string outcome) {
    if (outcome.size() > kReplyChars) outcome = outcome.substr(0, kReplyChars) + "...";
    std::lock_guard lock(mutex_);
    lines_.push_back(name + " -> " + outcome);
    if (lines_.size() > kKept) lines_.pop_front();
  }

  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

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
                                        calls_.wrap(desktop_commands(options)));
    window_->bridge()->set_app_state(state_.get());
    window_->show();
  }

  std::string js(const QString& script) { return eval(window_->page(), script); }

  // Waits until the script's value is true, then returns whether it became so; a wait that
  // runs out prints what the window shows.
  bool wait_for(const QString& script) {
    return until([&] {
      js(kHelpers);
      return js(script) == "true";
    }, script.toStdString());
  }

  // Waits until `done`, then returns whether it became so; a wait that runs out prints what
  // the window shows.
  bool until(const std::function<bool()>& done, const std::string& what) {
    if (spin_until(done)) return true;
    explain(what);
    return false;
  }

  // Why a wait ran out, as far as the window tells: the page's visible text, the toasts it
  // showed, the last core calls, the dialogs still open, and a picture of the window saved
  // in the tests' output folder ($VOVA_TEST_OUTPUT, or the working folder).
  void explain(const std::string& what) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromUtf8(test->test_suite_name()) + "." + test->name();
    const QString folder = qEnvironmentVariableIsEmpty("VOVA_TEST_OUTPUT") ? QDir::currentPath()
                                                                             : qEnvironmentVariable("VOVA_TEST_OUTPUT");
    const QString picture = folder + "/" + name + ".png";
    const bool saved = QDir().mkpath(folder) && window_->grab().save(picture);
    std::cerr << "== waited in vain for: " << what << "\n== visible text:\n" << js("document.body.innerText")
              << "\n== toasts: " << js("window.__toasts ?? []") << "\n== last core calls:\n" << calls_.text()
              << "== open dialogs: " << open_dialogs() << "\n== screenshot: "
              << (saved ? picture.toStdString() : "not saved") << std::endl;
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
  CallLog calls_;
  QTemporaryDir data_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<AppState> state_;
};

}  // namespace vova::desktop
