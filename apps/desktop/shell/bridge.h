// The object the page reaches through the web channel. One method carries every IPC
// command by name; only the granted ones run, and only for a page on the app's origin.
// Each call answers once with {"ok": true, "value": …} or {"ok": false, "error": text}.
#pragma once

#include <QFuture>
#include <QObject>
#include <QStringList>

#include "updater.h"
#include "vova/desktop/app_state.h"

class QWebEnginePage;
class QWidget;

namespace vova::desktop {

class Bridge final : public QObject {
  Q_OBJECT
  // No system here lets a window keep itself out of screen captures; the page tells the
  // user so instead of promising protection.
  Q_PROPERTY(bool screenProtectSupported READ screen_protect_supported CONSTANT)

 public:
  Bridge(QWidget* window, QWebEnginePage* page, const Updater& updater, QObject* parent);

  // The state exists from the setup step on; earlier calls of `vova` are refused.
  void set_app_state(AppState* state) { state_ = state; }

  Q_INVOKABLE QFuture<QString> invoke(const QString& command, const QString& payload);

  bool screen_protect_supported() const { return false; }

 signals:
  // kind is "enter", "over", "drop" or "leave"; paths are absolute.
  void nativeDrop(const QString& kind, const QStringList& paths);
  // One progress message of plugin:updater|download_and_install, as JSON text.
  void updateProgress(const QString& message);

 private:
  void route(const std::string& command, const std::string& payload, ReplyFn reply);
  void screen_protect(const std::string& payload, ReplyFn reply);
  void download_and_install_update(ReplyFn reply);

  QWidget* window_;
  QWebEnginePage* page_;
  const Updater& updater_;
  AppState* state_ = nullptr;
};

}  // namespace vova::desktop
