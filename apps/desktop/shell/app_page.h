// The main window's web page: it stays on the app's origin, opens no other windows, grants
// media capture to its own origin only and shows alerts, confirmations and prompts as
// native dialogs titled with the product's name.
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
  bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& default_value,
                        QString* result) override;

 private:
  void decide_permission(const QUrl& origin, Feature feature);
};

}  // namespace vova::desktop
