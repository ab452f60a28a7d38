// Drives the real shell offscreen: the embedded page in the window "main", the bridge
// reached from the page's own code, and the program's command set behind it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QJsonDocument>
#include <QMimeData>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <map>

#include "app_page.h"
#include "app_scheme.h"
#include "bridge.h"
#include "main_window.h"
#include "shell_dialog_answers.h"
#include "vova/client/keystore/keystore.h"
#include "vova/client/keystore/state_file.h"
#include "render_mode.h"
#include "vova/desktop/app_state.h"
#include "vova/desktop/desktop_commands.h"

namespace vova::desktop {
namespace {

// A profile whose key store opens with "right", made for the tests that unlock and
// removed afterwards, so that the others see a device without an account. Its Argon2id
// cost is the program's, which gives a wrong passphrase a noticeable time.
class Profile {
 public:
  // Creates the key store at the account's key-store path, protected by the passphrase "right",
  // then writes a state naming alice on the test server, passing it the store just made, so the
  // state can only be written after the store exists. Failures are recorded, but construction goes
  // on.
  explicit Profile(const std::filesystem::path& dir) : dir_(dir) {
    auto keystore = client::create_keystore(client::account_file_paths(dir).keystore,
                                            client::passphrase_protector("right"), {});
    EXPECT_TRUE(keystore);
    client::State state;
    state.username = "alice";
    state.server = "https://server.test";
    EXPECT_TRUE(client::store_state(client::account_file_paths(dir).state, state, *keystore));
  }
  // Removing the whole folder returns the shared fixture to a device without an account, which the
  // later tests expect when they ask for status and see profile_exists false.
  ~Profile() { std::filesystem::remove_all(dir_); }

 private:
  std::filesystem::path dir_;
};

// Polls `done`, processing Qt events in slices of up to 10 ms between checks, until it returns
// true or `timeout_ms` has passed. It returns nothing, so callers check their condition again
// afterwards. A `done` that always returns false turns it into a pause of `timeout_ms` that keeps
// the page, dialogs and timers running.
void spin_until(const std::function<bool()>& done, int timeout_ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeout_ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

// One window, one app state and one temporary data folder are built once for the whole suite and
// shared by every test in it, so each test sees whatever the earlier ones left in the page and the
// profile.
class Shell : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Made first because profile_dir() reads it.
    profile_ = new QTemporaryDir();
    auto config = build_app_config(embedded_page_assets(), "https://server.test", std::string(152, 'A'));
    ASSERT_TRUE(config) << config.error();
    window_ = new MainWindow(*config);
    // The profile subfolder does not exist yet, so the page starts on onboarding rather than the
    // unlock screen.
    state_ = new AppState(profile_dir(), desktop_commands());
    window_->bridge()->set_app_state(state_);
    window_->show();
    // Waits until the onboarding heading is drawn and the page's bridge object exists, so the
    // first test can call into it straight away.
    spin_until([] { return eval("!!document.querySelector('.onboard h2') && !!window.vovaShell") == "true"; });
  }
  static std::filesystem::path profile_dir() {
    return std::filesystem::path(profile_->path().toStdString()) / "profile";
  }
  static void TearDownTestSuite() {
    // The window holding the bridge goes first, so the bridge is gone before the state it was
    // given.
    delete window_;
    delete state_;
    delete profile_;
  }

  // Runs a script and returns its value as JSON text.
  static std::string eval(const QString& script) {
    // runJavaScript answers through a callback on the event loop, so the wait below keeps events
    // running until the callback has set `done`.
    bool done = false;
    QString out;
    window_->page()->runJavaScript(script, [&](const QVariant& v) {
      // The value is wrapped in a one-element list because a JSON document's root must be an array
      // or object. For example, the page's "Welcome" becomes ["Welcome"], and the mid() below
      // strips the brackets to leave "Welcome" with its quotes.
      out = QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{v}).toJson(QJsonDocument::Compact));
      done = true;
    });
    spin_until([&] { return done; });
    // Strip the list that carries the value.
    return out.mid(1, out.size() - 2).toStdString();
  }

  // Runs an async function body in the page; returns {"ok": …, "v"/"e": …}.
  static Json await_js(const QString& body) {
    // Each call gets its own slot in window.__t, so a reply left by an earlier call is never read
    // as this one's.
    static int next = 0;
    const QString id = QString::number(++next);
    // The script ends with 0, so its own value is a plain number and not the pending promise. The
    // result arrives later in the slot.
    eval("window.__t = window.__t || {}; window.__t[" + id + "] = null; (async () => {" + body +
         "})().then(v => window.__t[" + id + "] = {ok: true, v: v === undefined ? null : v}, " +
         "e => window.__t[" + id + "] = {ok: false, e: String(e)}); 0");
    std::string reply;
    spin_until([&] {
      reply = eval("JSON.stringify(window.__t[" + id + "])");
      // While the slot is still null, JSON.stringify yields the text null, which eval returns
      // quoted. Any other reply means the promise has settled.
      return reply != "\"null\"";
    });
    // Parsed twice: first to get the string that stringify made, then to turn that string into the
    // {ok, v} or {ok, e} object.
    return Json::parse(Json::parse(reply).get<std::string>());
  }

  // `payload_js` is pasted into the script as it stands, so it must be a JavaScript expression,
  // not JSON text.
  static Json call(const std::string& command, const std::string& payload_js) {
    return await_js(QString::fromStdString("return await vovaShell.invoke(\"" + command + "\", " +
                                           payload_js + ");"));
  }

  static QTemporaryDir* profile_;
  static MainWindow* window_;
  static AppState* state_;
};

QTemporaryDir* Shell::profile_ = nullptr;
MainWindow* Shell::window_ = nullptr;
AppState* Shell::state_ = nullptr;

// These build the two shapes await_js returns, so tests can compare whole replies.
Json ok(Json v) { return Json{{"ok", true}, {"v", std::move(v)}}; }
Json err(const std::string& e) { return Json{{"ok", false}, {"e", e}}; }

TEST_F(Shell, WindowShowsTheRenderedPage) {
  EXPECT_EQ(window_->windowTitle(), "Vozero");
  EXPECT_EQ(window_->size(), QSize(1180, 780));
  EXPECT_EQ(window_->minimumSize(), QSize(760, 560));
  EXPECT_EQ(window_->windowIcon().availableSizes(),
            (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {256, 256}}));
  EXPECT_EQ(eval("document.querySelector('.onboard h2').textContent"), "\"Welcome\"");

  QImage shot;
  QSet<QRgb> colours;
  // Samples every fourth pixel in each direction and counts distinct colours, repeating until the
  // card's spot is white.
  spin_until([&] {
    shot = window_->grab().toImage();
    colours.clear();
    for (int y = 0; y < shot.height(); y += 4)
      for (int x = 0; x < shot.width(); x += 4) colours.insert(shot.pixel(x, y));
    // The start frame is drawn first; wait for the onboarding card to be painted over it.
    return colours.size() > 20 && QColor(shot.pixel(590, 390)) == QColor("#ffffff");
  });
  // Kept for a look in the test's working folder (in the build tree), not the system's
  // temporary folder.
  const QString file = QDir::current().filePath("vova-desktop-shell.png");
  shot.save(file);
  std::printf("screenshot: %s\n", file.toUtf8().constData());
  EXPECT_GT(colours.size(), 20) << "the page looks blank";
  EXPECT_EQ(QColor(shot.pixel(100, 400)), QColor("#f6f6f3")) << "background";
  EXPECT_EQ(QColor(shot.pixel(590, 390)), QColor("#ffffff")) << "onboarding card";
}

TEST_F(Shell, PageLearnsTheRunsServerOrigin) {
  EXPECT_EQ(eval("document.querySelector('meta[name=\"vova-server-origin\"]').content"),
            "\"https://server.test\"");
}

// The engine keeps its files in the program's data folder, beside the account's profile
// folder, never in a folder of its own under the user's data folder.
TEST_F(Shell, EngineFilesStayInTheProgramsDataFolder) {
  eval("localStorage.setItem('vova-theme', 'dark'); 0");
  // The test reads the engine's folder from XDG_DATA_HOME, so it expects that variable to point at
  // a folder of its own.
  const std::filesystem::path xdg = qEnvironmentVariable("XDG_DATA_HOME").toStdString();
  const std::filesystem::path ours = xdg / "com.vozero.desktop";
  spin_until([&] { return std::filesystem::exists(ours / "QtWebEngine" / "vova-desktop" / "Local Storage"); }, 5000);
  EXPECT_TRUE(std::filesystem::exists(ours / "QtWebEngine" / "vova-desktop" / "Local Storage"));
  // Every entry under the data folder must be the program's, so a second folder beside it fails
  // here.
  for (const auto& e : std::filesystem::directory_iterator(xdg)) EXPECT_EQ(e.path(), ours);
  // A history of at most one entry shows the page was never navigated.
  EXPECT_LE(window_->page()->history()->count(), 1);
}

// The page's alert, confirm and prompt are the shell's own dialogs, titled with the
// product's name and not with the engine's kind and the page's address.
TEST_F(Shell, PageDialogsAreTitledWithTheProductsName) {
  for (const char* script : {"alert('a')", "confirm('b')", "prompt('c', 'd')"}) {
    QString title;
    QTimer poll;
    // The dialogs are modal and block the script, so a timer polls every 20 ms for the active
    // modal dialog, reads its title, and rejects it so that eval can finish.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        title = dialog->windowTitle();
        dialog->reject();
      }
    });
    poll.start(20);
    // The trailing 0 keeps eval's value independent of the dialog's answer.
    eval(QString::fromUtf8(script) + "; 0");
    EXPECT_EQ(title, "Vozero") << script;
  }
}

// The file dialogs open in the home folder first, then where the user last chose a file.
TEST_F(Shell, FileDialogsOpenAtHomeThenWhereTheUserLastChose) {
  QTemporaryDir elsewhere;
  const QString chosen = elsewhere.filePath("picked.txt");
  QFile(chosen).open(QIODevice::WriteOnly);
  // Starts the command without awaiting it, waits for the file dialog, records the folder it
  // opened in, and chooses `path`. It then waits for the reply and for the dialog to close, so the
  // next call finds a fresh dialog.
  auto answer = [](const QString& command, const QString& payload, const QString& path) {
    eval("window.__picked = undefined; vovaShell.invoke('" + command + "', " + payload +
         ").then(v => window.__picked = v); 0");
    QFileDialog* dialog = nullptr;
    spin_until([&] { return (dialog = window_->findChild<QFileDialog*>()) != nullptr; });
    if (dialog == nullptr) return QString("no dialog");
    const QString opened_in = dialog->directory().absolutePath();
    choose_path(dialog, path);
    spin_until([] { return eval("window.__picked !== undefined") == "true"; });
    spin_until([] { return window_->findChild<QFileDialog*>() == nullptr; });
    return opened_in;
  };
  // The first dialog opens at home. The save dialog then opens in the folder of the file chosen in
  // the open dialog, not at home.
  EXPECT_EQ(answer("plugin:dialog|open", "{title: 'Attach'}", chosen), QDir::homePath());
  EXPECT_EQ(eval("window.__picked"), "\"" + chosen.toStdString() + "\"");
  EXPECT_EQ(answer("plugin:dialog|save", "{defaultPath: 'out.txt'}", elsewhere.filePath("out.txt")),
            elsewhere.path());
}

TEST(RenderSettings, SoftwareOnlyWithoutARenderNode) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    bool render_node;
    Env given;
    Env want;
  } cases[] = {
      {"render node: GL stays", true, {}, {}},
      {"no render node", false, {},
       {{"QT_XCB_GL_INTEGRATION", "none"}, {"QT_QUICK_BACKEND", "software"},
        {"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"}}},
      {"the user's settings are kept", false,
       {{"QT_XCB_GL_INTEGRATION", "xcb_egl"}, {"QT_QUICK_BACKEND", "rhi"},
        {"QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox"}},
       {{"QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu"}}},
      {"GPU already off", false, {{"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"}},
       {{"QT_XCB_GL_INTEGRATION", "none"}, {"QT_QUICK_BACKEND", "software"}}},
  };
  for (const Case& c : cases) {
    Env got;
    // The lookup stands in for reading the environment: it returns null for any name the case did
    // not set. The cases show that variables the user already set are left out of the result,
    // while the flag list is kept and has --disable-gpu appended.
    for (const EnvSetting& s : render_settings(c.render_node, [&](const char* name) -> const char* {
           auto it = c.given.find(name);
           return it == c.given.end() ? nullptr : it->second.c_str();
         })) {
      got[s.name] = s.value;
    }
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST(RenderSettings, RenderNodeIsFoundByName) {
  QTemporaryDir dir;
  const std::filesystem::path dri = dir.path().toStdString();
  // A missing folder and a folder holding only card0 both report no render node; adding renderD128
  // turns the answer true.
  EXPECT_FALSE(has_render_node(dri / "missing"));
  std::filesystem::create_directory(dri / "card0");
  EXPECT_FALSE(has_render_node(dri));
  std::filesystem::create_directory(dri / "renderD128");
  EXPECT_TRUE(has_render_node(dri));
}

TEST_F(Shell, VovaCommandsThroughTheBridge) {
  // With no account, an unknown command answers Locked rather than naming the command, and lock
  // succeeds even when already locked.
  EXPECT_EQ(call("vova", R"({cmd: "status", args: {}})"),
            ok({{"account", nullptr}, {"profile_exists", false}, {"unlocked", false}}));
  EXPECT_EQ(call("vova", R"({cmd: "no_such_command", args: {}})"), err("Locked"));
  EXPECT_EQ(call("vova", R"({cmd: "lock", args: {}})"), ok(Json::object()));
  // Created midway, so the tests before this line see no profile; it is removed when the test
  // ends.
  Profile profile(profile_dir());
  Json unlocked = call("vova", R"({cmd: "unlock", args: {passphrase: "right"}})");
  EXPECT_EQ(unlocked["v"]["account"]["username"], "alice") << unlocked;
  // Once unlocked, the unknown command is named in the error.
  EXPECT_EQ(call("vova", R"({cmd: "no_such_command", args: null})"),
            err("unknown command no_such_command"));
  Json status = call("vova", R"({cmd: "status", args: {}})");
  EXPECT_EQ(status["v"]["account"], unlocked["v"]["account"]);
  EXPECT_EQ(status["v"]["profile_exists"], true);
  EXPECT_EQ(status["v"]["unlocked"], true);
  EXPECT_EQ(call("vova", R"({cmd: "lock", args: {}})"), ok(Json::object()));
  EXPECT_EQ(call("vova", R"({cmd: "no_such_command", args: {}})"), err("Locked"));
}

TEST_F(Shell, ArgumentTextsOfTheAppCommands) {
  const std::string pre = "invalid args `cmd` for command `vova`: ";
  struct Case {
    const char* command;
    const char* payload;
    Json want;
  } cases[] = {
      {"vova", "{cmd: 5}", err(pre + "invalid type: integer `5`, expected a string")},
      {"vova", "{args: {}}", err(pre + "command vova missing required key cmd")},
      {"vova", "{}", err(pre + "command vova missing required key cmd")},
      {"vova", R"({cmd: "status"})",
       err("invalid args `args` for command `vova`: command vova missing required key args")},
      {"vova", R"({cmd: "unlock", args: null})", err("missing field passphrase")},
      {"screen_protect", R"({on: "yes"})",
       err("invalid args `on` for command `screen_protect`: invalid type: string \"yes\", "
           "expected a boolean")},
      {"screen_protect", "{}",
       err("invalid args `on` for command `screen_protect`: command screen_protect missing "
           "required key on")},
      {"screen_protect", "{on: true}", ok(nullptr)},
      {"screen_protect", "{on: false}", ok(nullptr)},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.command, c.payload), c.want) << c.command << " " << c.payload;
  // This offscreen window reports no support for screen protection.
  EXPECT_EQ(await_js("return await vovaShell.screenProtectSupported();"), ok(false));
}

TEST_F(Shell, OnlyGrantedCommandsRunAndOthersNeverReachTheDispatcher) {
  const char* unlock = R"({cmd: "unlock", args: {passphrase: "right"}})";
  // Command names are matched exactly. "unlock" is only a subcommand of vova, and plugin commands
  // without a grant are refused before dispatch; the final status shows none of them unlocked
  // anything.
  EXPECT_EQ(call("Vova", unlock), err("Command Vova not found"));
  EXPECT_EQ(call("unlock", unlock), err("Command unlock not found"));
  EXPECT_EQ(call("plugin:dialog|confirm", "{}"),
            err("plugin:dialog|confirm not allowed: the page has no grant for it"));
  EXPECT_EQ(call("plugin:window|set_title", R"({title: "x"})"),
            err("plugin:window|set_title not allowed: the page has no grant for it"));
  EXPECT_EQ(call("vova", R"({cmd: "status", args: {}})"),
            ok({{"account", nullptr}, {"profile_exists", false}, {"unlocked", false}}));
}

TEST_F(Shell, RepliesArriveInCompletionOrder) {
  Profile profile(profile_dir());
  // The wrong passphrase pays the key store's Argon2id cost, while the call without a passphrase
  // fails at argument checking. The order array therefore records the fast reply first, even
  // though it was sent second.
  EXPECT_EQ(await_js(R"(
      const order = [];
      const slow = vovaShell.invoke("vova", {cmd: "unlock", args: {passphrase: "no"}})
          .catch(e => order.push("slow: " + e));
      const fast = vovaShell.invoke("vova", {cmd: "unlock", args: {}})
          .catch(e => order.push("fast: " + e));
      await Promise.all([slow, fast]);
      return order;)"),
            ok({"fast: missing field passphrase",
                "slow: That passphrase didn't unlock this device."}));
}

TEST_F(Shell, DroppedFilesReachThePageWithTheirPaths) {
  await_js("window.__drops = []; window.__stopDrops = await vovaShell.onNativeDrop(p => window.__drops.push(p));");
  // Events go to the view's focus proxy, the widget that takes its input, as a real drag would
  // reach it.
  QWidget* input = window_->view()->focusProxy();
  ASSERT_NE(input, nullptr);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/tmp/a b.txt"), QUrl("https://example.test/x")});
  QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(input, &enter);
  QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(input, &drop);
  spin_until([] { return eval("window.__drops.length") != "0"; });
  // Of the two dropped URLs, only the local file reaches the page, as a path list per drop; the
  // https URL is left out.
  EXPECT_EQ(eval("JSON.stringify(window.__drops)"), R"("[[\"/tmp/a b.txt\"]]")");
  // Unsubscribing keeps later tests in the shared window from collecting drops.
  await_js("window.__stopDrops();");
}

TEST_F(Shell, NavigationAwayFromTheAppIsRefused) {
  eval("location.href = 'https://example.test/'; 0");
  // Waits half a second for any navigation, then checks that the page is still on the app's
  // origin.
  spin_until([] { return false; }, 500);
  EXPECT_TRUE(is_app_origin(window_->page()->url())) << window_->page()->url().toString().toStdString();
}

}  // namespace
}  // namespace vova::desktop
