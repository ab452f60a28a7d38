#include "run.h"

#include <pthread.h>
#include <unistd.h>

#include <QApplication>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "app_icon.h"
#include "app_scheme.h"
#include "bridge.h"
#include "main_window.h"
#include "render_mode.h"
#include "vova/desktop/app_state.h"
#include "vova/desktop/desktop_commands.h"
#include "vova/desktop/profile.h"
#include "vova/desktop/program_arguments.h"

namespace vova::desktop {
namespace {

constexpr size_t kConfigStack = 8 * 1024 * 1024;
// How long a closing program waits for the commands that are running to reach their next
// step (a cancelled request, a finished save) before it ends without them.
constexpr auto kCloseGrace = std::chrono::milliseconds(400);

struct ConfigJob {
  std::expected<AppConfig, std::string> result;
};

const char* env(const char* name) { return std::getenv(name); }

// The run's server origin (a local server, for one) when one is set, else the built-in one.
void* build_config(void* arg) {
  const std::string origin = server_origin_setting(env).value_or(VOVA_SERVER_ORIGIN);
  static_cast<ConfigJob*>(arg)->result =
      build_app_config(embedded_page_assets(), origin, VOVA_UPDATER_PUBKEY);
  return nullptr;
}

// The configuration is built on a thread of its own with a large stack, as the start-up
// always has been; a failure there ends the program with 101.
AppConfig config_or_exit() {
  ConfigJob job;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kConfigStack) != 0 ||
      pthread_create(&thread, &attr, build_config, &job) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::exit(101);
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.result) {
    std::fprintf(stderr, "invalid application configuration: %s\n", job.result.error().c_str());
    std::exit(101);
  }
  return std::move(*job.result);
}

// Certificates trusted beside the built-in roots (a local test server's CA), when set.
CommandOptions command_options_or_exit(std::shared_ptr<const std::atomic<bool>> closing) {
  CommandOptions options;
  options.transport.cancel = std::move(closing);
  auto roots = extra_roots_setting(env);
  if (!roots) {
    std::fprintf(stderr, "%s\n", roots.error().c_str());
    std::exit(1);
  }
  options.transport.extra_roots_pem = std::move(*roots);
  return options;
}

// A test harness turns the engine's remote debugging on through QTWEBENGINE_REMOTE_DEBUGGING,
// "PORT" (the engine then listens on 127.0.0.1) or "HOST:PORT". Whoever reaches that port
// controls the page and so the open account: any host but 127.0.0.1 turns debugging off.
void keep_remote_debugging_local() {
  constexpr const char* kVariable = "QTWEBENGINE_REMOTE_DEBUGGING";
  const char* value = env(kVariable);
  if (value == nullptr) return;
  const std::string_view setting = value;
  const size_t colon = setting.rfind(':');
  if (colon == std::string_view::npos || setting.substr(0, colon) == "127.0.0.1") return;
  std::fprintf(stderr, "%s ignored: remote debugging listens on 127.0.0.1 only\n", kVariable);
  unsetenv(kVariable);
}

// The arguments are read before anything else, so that --help, --version and a refused
// argument are answered without a display; --profile NAME moves the run's data folder (the
// account and the engine's files) to the profile's own before anything reads it.
ProgramArguments arguments_or_exit(int argc, char** argv) {
  auto read = read_program_arguments(std::vector<std::string>(argv, argv + argc));
  if (!read) {
    std::fprintf(stderr, "%s\n%s", read.error().c_str(), kUsage);
    std::exit(2);
  }
  if (read->help) {
    std::fputs(help_text(VOVA_SERVER_ORIGIN).c_str(), stdout);
    std::exit(0);
  }
  if (read->version) {
    std::fputs(version_text().c_str(), stdout);
    std::exit(0);
  }
  if (read->profile) {
    auto data_home = profile_data_home(env, *read->profile);
    if (!data_home) {
      std::fprintf(stderr, "error while running Vozero: %s\n", data_home.error().c_str());
      std::exit(1);
    }
    setenv("XDG_DATA_HOME", data_home->c_str(), 1);
  }
  return std::move(*read);
}

}  // namespace

int run(int argc, char** argv) {
  const ProgramArguments arguments = arguments_or_exit(argc, argv);
  const AppConfig config = config_or_exit();
  auto closing = std::make_shared<std::atomic<bool>>(false);
  const CommandOptions options = command_options_or_exit(closing);
  // The engine's sandbox cannot start as root; as any other user it stays on.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  keep_remote_debugging_local();
  apply_render_settings();
  register_app_scheme();
  // Qt ignores our arguments and keeps them in the list a restart after an update reuses.
  QApplication app(argc, argv);
  // The name places the engine's files in the program's data folder (see MainWindow).
  QApplication::setApplicationName(QString::fromUtf8(kAppIdentifier.data(), kAppIdentifier.size()));
  // No display name: Qt would add it to every window title, and the window's title names
  // the product already ("Vozero", or "Vozero — NAME").
  QApplication::setApplicationVersion(QString::fromUtf8(kAppVersion.data(), kAppVersion.size()));
  // The installed desktop entry and icon carry the identifier's name.
  QApplication::setDesktopFileName(QString::fromUtf8(kAppIdentifier.data(), kAppIdentifier.size()));
  QApplication::setWindowIcon(app_icon());

  std::unique_ptr<MainWindow> window;
  std::unique_ptr<AppState> state;
  QTimer::singleShot(0, &app, [&] {
    window = std::make_unique<MainWindow>(config);
    window->setWindowTitle(QString::fromStdString(window_title(arguments.profile)));
    window->show();
    auto profile_dir = profile_dir_from_environment(env);
    if (!profile_dir) {
      std::fprintf(stderr, "error while running Vozero: %s\n", profile_dir.error().c_str());
      std::exit(1);
    }
    state = std::make_unique<AppState>(std::move(*profile_dir), desktop_commands(options));
    window->bridge()->set_app_state(state.get());
  });
  const int code = app.exec();
  // The window is closed: the process ends now, not once the commands in flight are done.
  // Requests are cancelled, queued commands dropped, and the running ones get a moment to
  // return; every save replaces its file whole, so one cut short loses nothing that was
  // saved. The updater's work on the thread pool is not waited for either.
  closing->store(true);
  const auto deadline = std::chrono::steady_clock::now() + kCloseGrace;
  const bool commands_ended = state == nullptr || state->stop_work(deadline);
  window.reset();
  const bool pool_ended = QThreadPool::globalInstance()->waitForDone(
      std::max(0, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now()).count())));
  if (!commands_ended || !pool_ended) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace vova::desktop
