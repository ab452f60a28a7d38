// The app's own URL scheme, vova://app/: the embedded page served from memory. Secure, so
// the page is a secure context; CORS-enabled, so module scripts and workers load from it.
#pragma once

#include <QWebEngineUrlSchemeHandler>
#include <string>

class QUrl;

namespace vova::desktop {

// Must run before the application object exists.
void register_app_scheme();

// The page's entry, vova://app/index.html.
QUrl app_url(const QString& path = QStringLiteral("/index.html"));

// True for addresses of the app's own origin.
bool is_app_origin(const QUrl& url);

class AppSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  // `server_origin` is the run's; the served document names it for the page.
  AppSchemeHandler(std::string shell_policy, std::string server_origin, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  std::string shell_policy_;
  std::string server_origin_meta_;
};

}  // namespace vova::desktop
