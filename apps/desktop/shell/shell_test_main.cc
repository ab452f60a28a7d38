// The entry point of the shell's test programs: the engine offscreen and in software, its
// files in a private data folder, and the app scheme registered before the application
// object exists, as the engine requires.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>

#include "app_scheme.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QTemporaryDir data;
  qputenv("XDG_DATA_HOME", data.path().toUtf8());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  vova::desktop::register_app_scheme();
  QApplication app(argc, argv);
  QApplication::setApplicationName("com.vozero.desktop");
  return RUN_ALL_TESTS();
}
