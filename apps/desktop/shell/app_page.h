// The main window's web page: it stays on the app's origin, opens no other windows, grants
// media capture to its own origin only and shows alerts and confirmations as native
// message boxes.
#pragma once

#include <QWebEnginePage>

namespace vova::desktop {

class AppPage final : public QWebEnginePage {
  Q_OBJECT
 public:
  AppPage(QWebEngineProfile* profile, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptAlert(const QUrl& origin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& origin, const QString& message) override;

 private:
  void decide_permission(const QUrl& origin, Feature feature);
};

}  // namespace vova::desktop
