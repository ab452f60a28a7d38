#include "run.h"

#include <pthread.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "app_scheme.h"
#include "bridge.h"
#include "main_window.h"
#include "render_mode.h"
#include "vova/desktop/app_state.h"
#include "vova/desktop/desktop_commands.h"
#include "vova/desktop/profile.h"

namespace vova::desktop {
namespace {

constexpr size_t kConfigStack = 8 * 1024 * 1024;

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
CommandOptions command_options_or_exit() {
  CommandOptions options;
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

}  // namespace

int run(int argc, char** argv) {
  const AppConfig config = config_or_exit();
  const CommandOptions options = command_options_or_exit();
  // The engine's sandbox cannot start as root; as any other user it stays on.
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  keep_remote_debugging_local();
  apply_render_settings();
  register_app_scheme();
  QApplication app(argc, argv);
  // The name places the engine's files in the program's data folder (see MainWindow).
  QApplication::setApplicationName(QString::fromUtf8(kAppIdentifier.data(), kAppIdentifier.size()));
  QApplication::setApplicationDisplayName(QString::fromUtf8(kProductName.data(), kProductName.size()));
  QApplication::setApplicationVersion(QString::fromUtf8(kAppVersion.data(), kAppVersion.size()));

  std::unique_ptr<MainWindow> window;
  std::unique_ptr<AppState> state;
  QTimer::singleShot(0, &app, [&] {
    window = std::make_unique<MainWindow>(config);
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
  window.reset();
  return code;
}

}  // namespace vova::desktop
