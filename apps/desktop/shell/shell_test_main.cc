// The entry point of the shell's test programs: the engine offscreen and in software, a
// home and XDG folders of their own for everything it and Qt write (settings, certificate
// stores, caches; removed at the end), Qt's own dialogs, and the app scheme registered
// before the application object exists, as the engine requires.

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app_scheme.h"
#include "x_server.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir home;
  const std::pair<const char*, const char*> folders[] = {
      {"HOME", ""}, {"XDG_CONFIG_HOME", "/.config"}, {"XDG_CACHE_HOME", "/.cache"},
      {"XDG_DATA_HOME", "/.local/share"}, {"XDG_STATE_HOME", "/.local/state"}, {"XDG_RUNTIME_DIR", "/run"}};
  for (const auto& [name, relative] : folders) {
    const QString path = home.path() + QString::fromUtf8(relative);
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv(name, path.toUtf8());
  }
  // A test of what only a real X display does (the keyboard's focus) runs on an X server
  // of its own (VOVA_TEST_X_SERVER=1), the others offscreen.
  std::optional<vova::testing::XServer> x_server;
  if (qEnvironmentVariable("VOVA_TEST_X_SERVER") == "1") {
    x_server.emplace();
    if (x_server->display().empty()) return 1;
    qputenv("DISPLAY", x_server->display().c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  // The tests answer dialogs through their widgets: a desktop theme's or a portal's native
  // dialog (QT_QPA_PLATFORMTHEME) has none, and would wait for a user.
  QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  vova::desktop::register_app_scheme();
  QApplication app(argc, argv);
  QApplication::setApplicationName("com.vozero.desktop");
  return RUN_ALL_TESTS();
}
